#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::testing {

// A user id that no account of the test machine has: "another local user". Tests run as root,
// which may give files to any id and take it on in a child process.
inline constexpr uid_t kOtherUser = 4242;

// The ways another local user can take a name in a shared folder before the program does.
enum class Squat { FolderOpenToAll, FolderOfAnotherUser, OpenFolderOfAnotherUser, LinkToAFolder, DanglingLink, File };

struct SquatCase {
  const char* name;
  Squat way;
};

inline const std::vector<SquatCase>& squat_cases() {
  static const std::vector<SquatCase> cases = {
      {"a folder of ours open to all (0755)", Squat::FolderOpenToAll},
      {"a private folder of another user", Squat::FolderOfAnotherUser},
      {"a folder of another user open to all (0777)", Squat::OpenFolderOfAnotherUser},
      {"a link to a private folder", Squat::LinkToAFolder},
      {"a link to nothing", Squat::DanglingLink},
      {"a file", Squat::File},
  };
  return cases;
}

// Takes `at` the way `way` says; a link's target is made beside it.
inline void squat(const std::filesystem::path& at, Squat way) {
  namespace fs = std::filesystem;
  switch (way) {
    case Squat::FolderOpenToAll:
      fs::create_directory(at);
      fs::permissions(at, fs::perms(0755));
      break;
    case Squat::FolderOfAnotherUser:
    case Squat::OpenFolderOfAnotherUser:
      fs::create_directory(at);
      fs::permissions(at, fs::perms(way == Squat::FolderOfAnotherUser ? 0700 : 0777));
      if (::chown(at.c_str(), kOtherUser, kOtherUser) != 0) throw fs::filesystem_error("chown", at, {});
      break;
    case Squat::LinkToAFolder: {
      const fs::path target = fs::path(at).concat(".target");
      fs::create_directory(target);
      fs::permissions(target, fs::perms(0700));
      fs::create_directory_symlink(target, at);
      break;
    }
    case Squat::DanglingLink:
      fs::create_symlink(fs::path(at).concat(".nowhere"), at);
      break;
    case Squat::File:
      fs::create_directories(at.parent_path());
      if (FILE* file = std::fopen(at.c_str(), "w")) std::fclose(file);
      break;
  }
}

// A process of another user that holds the abstract Unix socket name `name` until the object
// goes away. It accepts connections and notes whether any sent it a byte.
class AbstractNameSquatter {
 public:
  explicit AbstractNameSquatter(const std::string& name) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    if (::pipe2(report_, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child of a threaded test program.
      ::close(ready[0]);
      char result = 'n';
      int fd = -1;
      if (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
          result = 'y';
        }
      }
      [[maybe_unused]] auto written = ::write(ready[1], &result, 1);
      for (;;) {
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0) {
          ::pause();
          continue;
        }
        char byte = 0;
        if (::read(peer, &byte, 1) == 1) written = ::write(report_[1], "r", 1);
        ::close(peer);
      }
    }
    ::close(ready[1]);
    ::close(report_[1]);
    char result = 'n';
    if (pid_ > 0 && ::read(ready[0], &result, 1) == 1) bound_ = result == 'y';
    ::close(ready[0]);
  }
  ~AbstractNameSquatter() {
    if (report_[0] >= 0) ::close(report_[0]);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  AbstractNameSquatter(const AbstractNameSquatter&) = delete;
  AbstractNameSquatter& operator=(const AbstractNameSquatter&) = delete;

  // Whether the name is held (false: the test cannot take another user's part here).
  bool bound() const { return bound_; }
  // Whether a connection sent it anything so far.
  bool received_anything() const {
    ::fcntl(report_[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    return ::read(report_[0], &byte, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  bool bound_ = false;
};

}  // namespace quillon::testing
