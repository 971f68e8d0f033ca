#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillon::platform {

// What a second launch of the program hands over to the running one.
struct SecondLaunch {
  std::vector<std::string> arguments;  // the command line, program name first
  std::string working_folder;
};

// One running program per application folder: a lock file (flock) and a Unix-domain socket in
// the runtime folder (which must be private to the user), both named after a digest of the
// application folder, so that programs with different data folders (tests, other users) never
// meet. When the socket's path is too long, the socket has an abstract name instead; since
// another user can bind that name first, the name in use is published in the runtime folder,
// and second launches hand over only to a listener of their own user.
class SingleInstance {
 public:
  // Takes the lock. When another instance holds it, hands `arguments` and the working folder
  // over to it and returns null: the caller then ends with status 0. An instance that is ending
  // (refuse_launches) takes no hand-over: this one waits for it to end and takes the lock then.
  // Throws when the lock file or the socket cannot be made.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& runtime_dir,
                                                 const std::filesystem::path& app_dir,
                                                 const std::vector<std::string>& arguments);

  // Starts answering second launches on a thread of its own; `on_second_launch` runs there.
  void listen(std::function<void(SecondLaunch)> on_second_launch);
  // The program is ending (its window closed, work still finishing): a second launch is told so,
  // and starts once this process has ended.
  void refuse_launches() { refusing_ = true; }

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  void serve(const std::function<void(SecondLaunch)>& on_second_launch);

  std::atomic<bool> refusing_{false};
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::filesystem::path socket_file_;  // empty for an abstract socket
  std::thread listener_;
};

namespace detail {
// The usual abstract socket name of the instance of `app_dir` (tests take it first).
std::string instance_socket_name(const std::filesystem::path& app_dir);
}  // namespace detail

}  // namespace quillon::platform
