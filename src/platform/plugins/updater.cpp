/*
 * Finds, fetches and installs a new version of the program. A check fills in the endpoint address,
 * reads the JSON manifest and, when its version ranks above the running one, stores an offer under
 * a numeric id. An install looks that id up, downloads the package, verifies its signature,
 * extracts the ELF program and renames it over the install target, in that order. A mutex guards
 * the stored offers, while an atomic flag admits one install at a time; neither transfer runs
 * under the mutex. The plugin handlers at the end expose both steps to the interface.
 */
#include "platform/plugins/updater.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/test_hooks.hpp"
#include "platform/plugins/arguments.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/plugins/process.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::updater";
// Far above any real program; a package that inflates beyond it is refused.
constexpr std::size_t kMaxProgramBytes = std::size_t{256} << 20;
// Checks made on every page mount each hold an offer; old ones are forgotten beyond this.
constexpr std::size_t kMaxOffers = 16;

// Works byte by byte, so the result has the same length as the input; replace_all_ignoring_case
// relies on that. The lambda takes unsigned char because std::tolower is undefined for negative
// values.
std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The search resumes after the inserted text, so a value that contains its own placeholder is not
// expanded again and cannot loop forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Percent-encoding may be written with either case of hex digit.
void replace_all_ignoring_case(std::string& text, std::string_view from, std::string_view to) {
  const std::string wanted = lower(from);
  // Offsets found in the lowered copy hold for the original because both have the same length. The
  // copy is made anew after each replacement, since the text has shifted.
  for (auto at = lower(text).find(wanted); at != std::string::npos; at = lower(text).find(wanted, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The whole text must be decimal digits: "12a", "-1", an empty text and a value beyond 64 bits all
// give nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Says nothing about magnitude: a digit string too long for 64 bits is still numeric, which the
// pre-release comparison allows for. An empty text is not numeric.
bool is_numeric(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// callers reject those themselves. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// ---- Packages ----

std::string gunzip(std::string_view compressed) {
  // Once inflateInit2 has succeeded, each way out below must call inflateEnd, or zlib's internal
  // state leaks.
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw Error("Could not unpack the update package");
  std::string output;
  std::string chunk(std::size_t{1} << 16, '\0');
  // zlib's next_in may be declared non-const, hence the cast; inflate reads the input and does not
  // write to it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      throw Error("The update package is not a valid gzip archive");
    }
    output.append(chunk.data(), chunk.size() - stream.avail_out);
    // Tested after each 64 KiB chunk, so a small package that inflates enormously is stopped with
    // at most one chunk held beyond the limit.
    if (output.size() > kMaxProgramBytes) {
      inflateEnd(&stream);
      throw Error("The update package unpacks to more than the allowed size");
    }
    // Input used up with room left in the chunk means that inflate wants more bytes than there
    // are. A full chunk proves nothing, as output may still be pending, so the loop goes round
    // again.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      throw Error("The update package is truncated");
    }
  }
  inflateEnd(&stream);
  return output;
}

// Reads a numeric tar header field, normally octal text padded with spaces or NULs: "0000644"
// followed by a NUL gives 420. Malformed digits or overflow give nothing, while a field of spaces
// alone counts as 0.
std::optional<std::uint64_t> tar_number(std::string_view field) {
  if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80)) {
    // Base-256, for sizes beyond the octal field.
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < field.size(); ++i) {
      // If the top byte is already in use, the next shift by 8 would push bits out of the 64-bit
      // value.
      if (value >> 56) return std::nullopt;
      value = (value << 8) | static_cast<unsigned char>(field[i]);
    }
    return value;
  }
  const auto start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  field.remove_prefix(start);
  // The length 2 is spelled out because the set holds a NUL, at which a plain literal would end.
  field = field.substr(0, field.find_first_of(std::string_view(" \0", 2)));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 8);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// A field that fills its whole width has no NUL; find then returns npos and the entire field is
// kept.
std::string_view c_string(std::string_view field) { return field.substr(0, field.find('\0')); }

// The "path" record of a pax extended header ("<length> path=<value>\n" records).
std::optional<std::string> pax_path(std::string_view records) {
  while (!records.empty()) {
    const auto space = records.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto length = parse_number(records.substr(0, space));
    // The length counts the whole record, including its own digits, the space and the newline. For
    // "16 path=foo.bin\n" the space is at 2, so the record is the 13 bytes from offset 3. The
    // bounds keep the subtraction from wrapping and guarantee that each round consumes something.
    if (!length || *length <= space + 1 || *length > records.size()) return std::nullopt;
    std::string_view record = records.substr(space + 1, *length - space - 1);
    if (record.ends_with('\n')) record.remove_suffix(1);
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(*length);
  }
  return std::nullopt;
}

// The contents are a view into the unpacked archive, which must outlive this object; the name is
// owned because it may be joined from two header fields.
struct TarFile {
  std::string name;
  std::string_view contents;
};

// Walks the archive header by header and returns its regular files in order. A long-name entry
// precedes the file it names, so its value is carried in long_name until the next file takes it.
std::vector<TarFile> tar_files(std::string_view archive) {
  constexpr std::size_t kBlock = 512;
  std::vector<TarFile> files;
  std::optional<std::string> long_name;
  std::size_t at = 0;
  while (at < archive.size()) {
    if (at + kBlock > archive.size()) throw Error("The update package is truncated");
    const std::string_view header = archive.substr(at, kBlock);
    // An all-zero block marks the end of the archive; whatever follows it is ignored.
    if (std::ranges::all_of(header, [](char c) { return c == '\0'; })) return files;
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      // The checksum is defined with its own eight bytes (148 to 155) counted as spaces, since it
      // is not yet known when the sum is made.
      sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    }
    const auto recorded = tar_number(header.substr(148, 8));
    const auto size = tar_number(header.substr(124, 12));
    if (!recorded || *recorded != sum || !size) throw Error("The update package is not a valid tar archive");
    const std::size_t data_start = at + kBlock;
    // Written as a subtraction because adding a huge recorded size to data_start could wrap. The
    // header check above ensures that data_start does not exceed the archive size.
    if (*size > archive.size() - data_start) throw Error("The update package is truncated");
    const std::string_view data = archive.substr(data_start, *size);
    // Data is padded to whole blocks: a size of 700 gives (700 + 511) / 512 = 2 blocks, so 1024
    // bytes are skipped. Missing padding after the last file just ends the loop.
    at = data_start + (*size + kBlock - 1) / kBlock * kBlock;

    const char type = header[156];
    if (type == 'L') {
      long_name = std::string(c_string(data));
    } else if (type == 'x') {
      long_name = pax_path(data);
    } else if (type == '0' || type == '\0' || type == '7') {
      std::string name(c_string(header.substr(0, 100)));
      // The ustar format splits a path over 100 bytes into a prefix and a name, which are joined
      // again with a slash.
      if (header.substr(257, 5) == "ustar") {
        const auto prefix = c_string(header.substr(345, 155));
        if (!prefix.empty()) name = std::string(prefix) + "/" + name;
      }
      files.push_back({long_name.value_or(name), data});
      long_name.reset();
    } else {
      // Directories, links and other entries are skipped, and a pending long name goes with them
      // so that it does not end up on a later file.
      long_name.reset();
    }
  }
  // Ended right after its last file, without the end blocks.
  return files;
}

// The literal is in two pieces because E is a hex digit and would otherwise be read as part of the
// \x7f escape.
bool is_elf(std::string_view contents) { return contents.starts_with("\x7f" "ELF"); }

// ---- Files ----

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk on some file systems) is seen.
  bool close() {
    // The descriptor is given up before the close, so the destructor does not close the same
    // number again, even when this close fails.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads errno, so it must be called straight after the failing system call, before anything else
// can overwrite it.
Error file_error(std::string_view what, const fs::path& path) {
  return Error(fmt::format("Could not {} {}: {}", what, path.string(), std::strerror(errno)));
}

}  // namespace

UpdaterOptions updater_options(const StationSettings& station) {
  UpdaterOptions options;
  std::string base = station.online_services_url;
  while (base.ends_with('/')) base.pop_back();
  // With no address set, or one made of slashes alone, the endpoint stays empty, which check()
  // reports as having no update server.
  if (!base.empty()) options.endpoint = base + std::string(kUpdateEndpointPath);
  options.public_key = station.updater_public_key.empty() ? std::string(kUpdaterPublicKey) : station.updater_public_key;
  const char* target = test_hooks_from_environment() ? std::getenv("QUILLON_UPDATER_TARGET") : nullptr;
  options.install_target = target && *target ? fs::path(target) : program_path();
  return options;
}

std::string fill_update_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                 std::string_view current_version) {
  std::string url(endpoint);
  for (const auto& [name, value] : {std::pair{std::string_view("target"), target},
                                    std::pair{std::string_view("arch"), arch},
                                    std::pair{std::string_view("current_version"), current_version}}) {
    // In a format string a doubled brace stands for one brace, so for "target" this yields
    // "{{target}}".
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all_ignoring_case(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
    return order;
  }
  // A release ranks above its pre-releases.
  if (prerelease.empty() != other.prerelease.empty()) {
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    const std::string& mine = prerelease[i];
    const std::string& theirs = other.prerelease[i];
    const bool mine_numeric = is_numeric(mine);
    const bool theirs_numeric = is_numeric(theirs);
    std::strong_ordering order = std::strong_ordering::equal;
    if (mine_numeric && theirs_numeric) {
      // Digit strings are compared by length first, so "9" ranks below "10" and numbers of any
      // length work without overflow. This depends on the parser refusing leading zeros.
      order = mine.size() != theirs.size() ? mine.size() <=> theirs.size() : mine <=> theirs;
    } else if (mine_numeric != theirs_numeric) {
      // Numeric identifiers rank below alphanumeric ones.
      order = mine_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = mine <=> theirs;
    }
    if (order != 0) return order;
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return prerelease.size() <=> other.prerelease.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut off before the dash is looked for; otherwise the dash in "1.0.0+a-b"
  // would start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // The first dash starts the pre-release and later ones belong to its identifiers. "1.2.3-rc.1"
  // gives "rc" and "1", leaving "1.2.3" for the split below.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      if (identifier.empty() || !std::ranges::all_of(identifier, [](unsigned char c) {
            return std::isalnum(c) || c == '-';
          })) {
        return std::nullopt;
      }
      if (is_numeric(identifier) && identifier.size() > 1 && identifier[0] == '0') return std::nullopt;
      version.prerelease.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    // "0" is accepted but "01" is not, so each version number has one spelling.
    if (!is_numeric(parts[i]) || (parts[i].size() > 1 && parts[i][0] == '0')) return std::nullopt;
    const auto number = parse_number(parts[i]);
    if (!number) return std::nullopt;
    *fields[i] = *number;
  }
  return version;
}

// Chooses by content rather than by file name: the gzip magic bytes lead to unpacking, and the
// result is either the program itself or a tar archive. Whichever way is taken, the outcome must
// pass the ELF test at the end.
std::string program_from_package(std::string_view package, std::string_view program_name) {
  std::string program;
  if (package.starts_with("\x1f\x8b")) {
    const std::string unpacked = gunzip(package);
    if (is_elf(unpacked)) {
      program = unpacked;
    } else {
      const auto files = tar_files(unpacked);
      const auto named = std::ranges::find_if(files, [&](const TarFile& file) {
        // Just the last path component is compared, so a program packed in a subfolder such as
        // "app-1.2/bin/" is found too. The first match wins.
        return fs::path(file.name).filename() == program_name;
      });
      if (named != files.end()) {
        // Copies the bytes out, because the file's contents point into the unpacked archive, which
        // is gone after this block.
        program = named->contents;
      } else if (files.size() == 1) {
        program = files.front().contents;
      } else {
        throw Error(fmt::format("The update package holds no file named {}", program_name));
      }
    }
  } else {
    program = package;
  }
  if (!is_elf(program)) throw Error("The update package holds no Linux program");
  return program;
}

void replace_file_atomically(const fs::path& requested, std::string_view contents) {
  // A link is followed: the file it leads to is the program to replace.
  std::error_code error;
  // Renaming over a symbolic link would replace the link itself and leave the file behind it
  // untouched. If the path cannot be resolved, it is used as given.
  fs::path target = fs::weakly_canonical(requested, error);
  if (error || target.empty()) target = requested;
  const fs::path folder = target.parent_path();
  mode_t mode = 0755;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  // The temporary file shares the target's folder because rename works only within one file
  // system. A rename also succeeds while the old program is running, where writing into its file
  // would be refused.
  std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  // mkostemp writes the chosen name back into the string, which the cleanup below then uses.
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) throw file_error("write the update beside", target);
  // Removes the partial file unless it has become the program.
  struct Cleanup {
    const std::string& path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{temporary};

  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t count = ::write(file.get(), contents.data() + written, contents.size() - written);
    // An interrupted write is simply repeated; a short one goes on from the number of bytes
    // written so far.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw file_error("write", temporary);
    written += static_cast<std::size_t>(count);
  }
  // mkostemp creates the file readable and writable by its owner alone, so the permissions,
  // including the execute bits, have to be set here.
  if (::fchmod(file.get(), mode) != 0) throw file_error("set the permissions of", temporary);
  // The data must be on disk before the rename; otherwise a power cut could leave the program's
  // name on an incomplete file.
  if (::fsync(file.get()) != 0) throw file_error("sync", temporary);
  if (!file.close()) throw file_error("write", temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) throw file_error("replace", target);
  cleanup.keep = true;

  // The rename itself must reach the disk before the program restarts into it.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is not checked: the new file is already in place, and there is no longer an old one
  // to fall back to.
  if (directory.get() >= 0) ::fsync(directory.get());
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

nlohmann::json Updater::check() {
  if (options_.endpoint.empty()) throw Error("No update server is set");
  const std::string url =
      fill_update_endpoint(options_.endpoint, options_.target, options_.arch, options_.current_version);
  const auto current = parse_semantic_version(options_.current_version);
  if (!current) throw Error(fmt::format("The running version {} is not a semantic version", options_.current_version));

  TransferRequest request{.method = "GET", .url = url, .headers = {{"Accept", "application/json"}}};
  const auto response = perform_transfer(request, options_.check_limits, secure_or_loopback);
  if (response.status == 204) return nullptr;
  if (response.status != 200) throw Error(fmt::format("The update server answered with status {}", response.status));

  const auto manifest = nlohmann::json::parse(response.body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) throw Error("The update server's answer is not a manifest");
  const auto text_of = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto version_text = text_of(manifest, "version");
  const auto version = version_text ? parse_semantic_version(*version_text) : std::nullopt;
  if (!version) throw Error("The update manifest has no valid version");
  // An equal or older version counts as no update. With 1.4.0 running, a manifest for 1.4.0-rc.1
  // also gives null, as a pre-release ranks below its release.
  if (*version <= *current) return nullptr;

  const std::string platform_key = options_.target + "-" + options_.arch;
  const auto platforms = manifest.find("platforms");
  // The key is tested before it is indexed because operator[] on a const JSON object is undefined
  // for a missing key.
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform_key) ||
      !(*platforms)[platform_key].is_object()) {
    throw Error(fmt::format("The update manifest has no package for {}", platform_key));
  }
  const auto& platform = (*platforms)[platform_key];
  const auto package_url = text_of(platform, "url");
  const auto signature = text_of(platform, "signature");
  if (!package_url || !signature) throw Error(fmt::format("The update manifest's {} entry is incomplete", platform_key));
  // Checked here so that an unusable address fails the check and is not stored as an offer.
  if (!secure_or_loopback(*package_url)) throw Error(url_not_allowed(*package_url));

  std::string shown_version(*version_text);
  if (shown_version.starts_with('v')) shown_version.erase(0, 1);
  std::int64_t rid = 0;
  {
    std::lock_guard lock(mutex_);
    // An identical offer keeps its id, so repeated checks neither invalidate an id the interface
    // holds nor push other offers out.
    const auto same = std::ranges::find_if(offers_, [&](const auto& entry) {
      return entry.second.version == shown_version && entry.second.url == *package_url &&
             entry.second.signature == *signature;
    });
    if (same != offers_.end()) {
      rid = same->first;
    } else {
      rid = next_rid_++;
      // Ids only grow and the map is sorted by them, so begin() is the oldest offer. Adding a 17th
      // drops the lowest id, and installing that one then fails as unknown.
      offers_.emplace(rid, Offer{shown_version, *package_url, *signature});
      while (offers_.size() > kMaxOffers) offers_.erase(offers_.begin());
    }
  }
  // Every page mount checks; at info level the offers would crowd the small log files.
  logging::debug(kLogTarget, "version {} is offered", shown_version);
  const auto optional_text = [&](const char* key) -> nlohmann::json {
    const auto text = text_of(manifest, key);
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  return {
      {"rid", rid},
      {"available", true},
      {"version", shown_version},
      {"currentVersion", options_.current_version},
      {"date", optional_text("pub_date")},
      {"body", optional_text("notes")},
      {"rawJson", manifest},
  };
}

void Updater::download_and_install(std::int64_t rid) {
  Offer offer;
  {
    std::lock_guard lock(mutex_);
    const auto found = offers_.find(rid);
    if (found == offers_.end()) throw Error(fmt::format("No update offer has the id {}", rid));
    // Copied so that the lock can be released: a check during the long download may drop this
    // entry from the map.
    offer = found->second;
  }
  // exchange returns the previous value, so of two simultaneous callers one goes on. The other
  // throws before the release object exists and thus leaves the first one's flag set.
  if (installing_.exchange(true)) throw Error("An update is already being installed");
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{installing_};

  // Read before the download, so that a bad key costs no transfer.
  const MinisignPublicKey key = parse_minisign_public_key(options_.public_key);
  TransferRequest request{.method = "GET", .url = offer.url};
  const auto response = perform_transfer(request, options_.download_limits, secure_or_loopback);
  if (response.status != 200) throw Error(fmt::format("The update download answered with status {}", response.status));

  try {
    // The signature covers the package as downloaded, so it is verified before any of it is
    // unpacked.
    verify_minisign(response.body, offer.signature, key);
  } catch (const SignatureError& refused) {
    throw Error(fmt::format("The update to {} was refused: {}", offer.version, refused.what()));
  }
  const std::string program = program_from_package(response.body, options_.install_target.filename().string());
  // The running process goes on with the old program, and its current_version stays as it was, so
  // later checks still compare against the old version.
  replace_file_atomically(options_.install_target, program);
  logging::info(kLogTarget, "version {} installed at {}", offer.version, options_.install_target.string());
}

// Both handlers hold the shared pointer, which keeps the updater alive as long as they are
// registered. They call it directly, so a handler is busy for the whole transfer and answers when
// it is done.
void register_updater_plugin(PluginRegistry& registry, std::shared_ptr<Updater> updater) {
  registry.register_handler("plugin:updater|check", [updater](PluginCall, Responder respond) {
    respond(plugin_arguments::resolved(updater->check()));
  });
  registry.register_handler("plugin:updater|download_and_install", [updater](PluginCall call, Responder respond) {
    updater->download_and_install(plugin_arguments::integer(call.arguments, "rid"));
    respond(plugin_arguments::resolved(nullptr));
  });
}

}  // namespace quillon::platform
