// Text files of the file-access plug-in: UTF-8, written with a leading
// byte-order mark that reading removes again. No other encoding is converted.
//
// The routines here know nothing of the browser: they report what failed and
// the system's error number, and the facade turns that into its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Encoding codes of detectBOM and UTF8FromCharset; UTF-8 is the only one in use.
constexpr int kEncodingUTF8 = 1;

// The UTF-8 byte-order mark, EF BB BF.
extern const char kUTF8Mark[3];

// Longest text a script string can carry: its 32-bit length must also count
// the closing NUL byte of the host copy.
constexpr uint64_t kMaxTextLength = 0xFFFFFFFEu;

// Removes a leading UTF-8 mark from a text longer than three bytes (a shorter
// text keeps it); answers the text's encoding code, always kEncodingUTF8.
int detectBOM(std::string& text);

// The text in UTF-8: a copy for every code, since nothing is converted.
std::string UTF8FromCharset(int encoding, const std::string& text);

enum class TextFileStatus {
  ok,
  cannotOpen,   // open failed, or the path is not a regular file
  readFailed,   // read error
  tooLarge,     // longer than a script string can carry
  noMemory,     // the text did not fit into memory
  writeFailed,  // write, close or the final rename failed
};

struct TextFileResult {
  TextFileStatus status = TextFileStatus::ok;
  int error = 0;  // errno of the failing call, 0 where none applies
  bool ok() const { return status == TextFileStatus::ok; }
};

// Memory that loadTextFile reads a text into, so that the text lands where
// it is needed without a second copy. grow() answers a block for at least
// `capacity` bytes that begins with the first `used` bytes of the previous
// block, or null when there is no memory for it.
class TextBuffer {
 public:
  virtual ~TextBuffer() = default;
  virtual char* grow(size_t capacity, size_t used) = 0;
};

// Reads the whole regular file at path into buffer, in chunks of at most
// 4069 bytes, and removes a leading mark as detectBOM does; *length receives
// the text's length. The file's size sets the first block; a file that grows
// meanwhile is read to its end all the same.
TextFileResult loadTextFile(const char* path, TextBuffer& buffer, size_t* length);

// Replaces the file's content with the mark and the bytes. The new text goes
// to a temporary file in the target's folder that is renamed over the target
// (a symbolic link's final target), so a failure leaves the old text whole.
// A file with more than one link, one owned by another account, and one in
// a folder where no temporary file can be made are written in place, so
// their links and owner stay: the room for the whole text is reserved before
// the old text is touched, and a failed write puts the old bytes back.
TextFileResult replaceTextFile(const char* path, const char* data, size_t size);

// Adds the bytes at the end of the regular file at path, creating it when
// missing. A failed write cuts the file back to its former length.
TextFileResult appendToTextFile(const char* path, const char* data, size_t size);
