// A fault seam for directory listings: the test executable defines readdir
// (and readdir64) itself, and the loaded plug-in binds to them, so a test can
// make one call fail with an I/O error, as a failing disk would.
#pragma once

namespace kvfiles {

// The nth readdir call from now (1-based, any caller) answers null with
// errno EIO; 0 disarms.
void failReaddirAt(int nth);

// While on, every entry comes without its type (DT_UNKNOWN), as some file
// systems deliver them.
void blankReaddirTypes(bool on);

}  // namespace kvfiles
