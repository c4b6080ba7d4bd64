// The client's own FIFO pair, in a folder of its own (mode 0700) under the
// temporary folder: <folder>/pipe.1 (server to client) and <folder>/pipe.2
// (client to server). Removed on destruction, or at once by remove(),
// which is safe in a signal handler.
#pragma once

#include <climits>
#include <string>

class PrivateFifos {
 public:
  PrivateFifos() = default;
  ~PrivateFifos() { remove(); }
  PrivateFifos(const PrivateFifos&) = delete;
  PrivateFifos& operator=(const PrivateFifos&) = delete;

  // Makes the folder and the pair; false with the reason in *error.
  bool make(std::string* error);

  // The pair's name N, which the server extends by ".1" and ".2".
  std::string name() const { return m_name; }
  std::string path1() const { return m_path1; }
  std::string path2() const { return m_path2; }

  // Unlinks both FIFOs and removes the folder; only async-signal-safe
  // calls on fixed buffers.
  void remove() noexcept;

 private:
  // Fixed buffers, filled before anything exists on disk, so that a signal
  // handler may read them at any moment.
  char m_folder[PATH_MAX] = {};
  char m_name[PATH_MAX] = {};
  char m_path1[PATH_MAX] = {};
  char m_path2[PATH_MAX] = {};
};
