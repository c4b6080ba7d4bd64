// RequestHandler: what a server's communication thread asks of the code that
// gives a connection's bytes their meaning. The thread drives it, and only
// that one thread for the handler's whole life:
//   1. while needMoreData(): read up to 4096 bytes (end of stream or a read
//      error ends the connection) and pass them to processRequestBytes();
//      false ends the connection;
//   2. then handleRequest(); false ends the connection; if hasResponse(),
//      write all of getResponse() (a write error ends the connection); back
//      to 1.
// needMoreData() is asked before every read: a request may already be
// complete without a new read.
#pragma once

#include <string>

class RequestHandler {
 public:
  virtual ~RequestHandler() {}

  // Never called with zero bytes, nor while a complete request waits for
  // handleRequest(). False: close the connection.
  virtual bool processRequestBytes(void* data, unsigned int length) = 0;
  // True: read more bytes and feed them; false: a request is complete.
  virtual bool needMoreData() = 0;
  // Hands the complete request on. False: close the connection.
  virtual bool handleRequest() = 0;
  // True: a response must be fetched and sent.
  virtual bool hasResponse() = 0;
  // The bytes to send back; may block until they are there.
  virtual std::string getResponse() = 0;
};
