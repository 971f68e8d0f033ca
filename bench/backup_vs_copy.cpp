// Time of a backup export of a data folder with about 1 GB of paper files, against `cp -r` of the
// same folder (and `cp -r` followed by `sync`, since the export writes its archive to the disk
// before it renames it). Run by hand:
//   backup_vs_copy [work folder under /tmp] [megabytes of papers]
// Everything it creates is under the work folder, which it removes at the end.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "atoms/base/backup_services.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uintmax_t folder_size(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/quillon-backup-bench");
  const std::uintmax_t megabytes = argc > 2 ? std::stoull(argv[2]) : 1024;
  if (fs::exists(work)) {
    std::fprintf(stderr, "%s exists; give a new folder\n", work.c_str());
    return 1;
  }
  fs::create_directories(work / "Desktop");
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  setenv("HOME", (work / "home").c_str(), 1);

  int status = 0;
  {
    const quillon::AppPaths paths = quillon::ensure_app_folders();
    auto pool = quillon::init_database(paths.database_file_path, [] { std::fprintf(stderr, "migrations failed\n"); });

    // Papers of 200 KB to 4 MB, as scans and photos come, up to the size asked for.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::size_t> sizes(200 * 1024, 4 * 1024 * 1024);
    std::vector<char> bytes(4 * 1024 * 1024);
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::uintmax_t written = 0;
    int count = 0;
    const auto creating = Clock::now();
    while (written < megabytes * 1024 * 1024) {
      const std::size_t size = sizes(random) - 97;
      // Each file starts elsewhere in the random bytes, so no two are alike.
      std::ofstream(paths.assets_papers_path / ("paper-" + std::to_string(count) + ".jpeg"), std::ios::binary)
          .write(bytes.data() + count % 97, std::streamsize(size));
      written += size;
      ++count;
    }
    run({"sync"});
    std::printf("data folder: %d paper files, %.1f MB in main (made in %.1f s)\n", count,
                double(folder_size(paths.main_dir)) / 1e6, seconds_since(creating));

    // Each measurement twice, with the folder in the page cache both times (as after a day's work).
    for (int round = 1; round <= 2; ++round) {
      auto started = Clock::now();
      const fs::path archive = quillon::create_backup_archive(*pool, paths, work / "Desktop");
      const double backup = seconds_since(started);
      const double archive_mb = double(fs::file_size(archive)) / 1e6;
      fs::remove(archive);
      run({"sync"});

      started = Clock::now();
      status |= run({"cp", "-r", paths.main_dir.string(), (work / "copy").string()});
      const double copy = seconds_since(started);
      run({"sync"});
      const double copy_synced = seconds_since(started);
      fs::remove_all(work / "copy");
      run({"sync"});

      std::printf("round %d: export_backup %.2f s (archive %.1f MB, written to disk); cp -r %.2f s; cp -r + sync %.2f s\n",
                  round, backup, archive_mb, copy, copy_synced);
    }
  }
  fs::remove_all(work);
  return status;
}
