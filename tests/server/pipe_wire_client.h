// A pipe client that knows only the handshake and the wire protocol, in
// steps a test can take one by one (or leave out): make a FIFO pair, open
// the accepting pipe, write connection data, close it, open the own pair,
// then send requests and read replies. Every wait has a time limit, so a
// server that does not answer fails the test instead of hanging it.
#pragma once

#include <string>

namespace servertest {

// Makes the FIFO pair path.1 and path.2; false on failure.
bool makeFifoPair(const std::string& path);

// True when something exists at the path (lstat).
bool pathExists(const std::string& path);

// The accepting side of the handshake, for name + ".1" and name + ".2".
class AcceptingPipe {
 public:
  explicit AcceptingPipe(std::string name) : m_name(std::move(name)) {}
  ~AcceptingPipe() { close(); }
  AcceptingPipe(const AcceptingPipe&) = delete;
  AcceptingPipe& operator=(const AcceptingPipe&) = delete;

  // Opens name.1 for writing (waiting for the server's reader) and name.2
  // for reading; false when the time runs out.
  bool open(int timeoutMs = 10000);
  // Writes all the bytes; false on error.
  bool write(const std::string& data);
  // Closes both ends: the connection data is complete.
  void close();
  // Opens, writes the data and closes.
  bool handOver(const std::string& data, int timeoutMs = 10000);

 private:
  std::string m_name;
  int m_write = -1;
  int m_read = -1;
};

// A client's own FIFO pair, served by the server as one connection.
class PipeWireClient {
 public:
  // Makes the pair at path (path.1, path.2).
  explicit PipeWireClient(std::string path);
  ~PipeWireClient();
  PipeWireClient(const PipeWireClient&) = delete;
  PipeWireClient& operator=(const PipeWireClient&) = delete;

  const std::string& path() const { return m_path; }

  // The handshake in one step: hands the path to the accepting pipe and
  // waits until the server has opened the pair.
  bool connect(const std::string& acceptName, int timeoutMs = 10000);

  // Opens path.1 for reading and waits until the server reads path.2 (it
  // has connected); false when the time runs out.
  bool open(int timeoutMs = 10000);

  bool send(const std::string& bytes);
  // Reads exactly count bytes unless the stream ends, an error occurs or
  // the time runs out; answers what arrived.
  std::string receive(size_t count, int timeoutMs = 10000);
  // True when the server closes the connection within the time, with
  // nothing (more) written to it.
  bool closedByPeer(int timeoutMs = 10000);

  // Closes the descriptors; the FIFOs stay until destruction.
  void close();

 private:
  std::string m_path;
  int m_read = -1;   // path.1: server to client
  int m_write = -1;  // path.2: client to server
};

}  // namespace servertest
