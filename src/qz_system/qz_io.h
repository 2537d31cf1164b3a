#ifndef QZ_SYSTEM_QZ_IO_H
#define QZ_SYSTEM_QZ_IO_H

// Files, folders and paths: owning wrappers of an open NSPR file (FD) and of
// an open folder listing (Dir), static file and folder operations, copies of
// files and folder trees, the current folder, the user's home and repository
// folders, expansion of "$HOME", "$VELMOR_HOME" and "$VELMOR_USER_HOME" in
// paths, and the console password prompt.
//
// Paths are UTF-8; the folders computed here are normalised (forward slashes,
// "." and ".." resolved). Every failure is logged at level Error and thrown as
// qz::ExceptionType whose values name the file or folder and give a "Reason";
// no operation returns an error code. Open flags and modes are NSPR's
// (<prio.h>), passed through unchanged.
//
// FD and Dir objects are used by one thread at a time; the static operations
// and free functions may be called from any thread.
//
// Trees are walked without following symbolic links: a link inside a tree is
// deleted or copied as a link, never the folder it points to.

#include <cstdint>
#include <cstdio>
#include <string>

#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

struct PRFileDesc;
struct PRDir;

namespace qz {

class QZ_SYSTEM_EXPORT FD {
 public:
  FD();
  // Takes ownership of the descriptor; the name stays empty.
  explicit FD(PRFileDesc* descriptor);
  // Open(name, flags, mode); throws what Open throws.
  FD(const std::string& name, int flags, int mode);
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  // Closes as Close does, but a failure is only logged.
  virtual ~FD();

  // Stores the name and opens the file (PR_Open), closing any file held
  // before. Throws QZ_GENERIC_CANT_OPEN_FILE and is left closed on failure.
  void Open(const std::string& name, int flags, int mode);
  // When not open: creates and opens the first free name of
  // <prefix>_<n><suffix> (or <prefix>.<n> with an empty suffix), n = 1, 2, ...
  // with PR_RDWR | PR_CREATE_FILE | PR_EXCL, mode 0664. Throws
  // QZ_GENERIC_CANT_OPEN_FILE for any failure but an existing name.
  void OpenTempFile(const std::string& prefix, const std::string& suffix);
  // When open: syncs the file to disk and closes it; the name stays. The
  // descriptor is released even when this throws QZ_GENERIC_CANT_CLOSE_FILE
  // (the sync or the close failed: data may not be on disk).
  void Close();
  // When open: syncs the file to disk. Throws QZ_GENERIC_CANT_WRITE_FILE.
  void Flush();

  bool IsOpen() const { return m_fd != nullptr; }
  // The descriptor (still owned by this object), or null.
  PRFileDesc* GetFD() const { return m_fd; }
  operator PRFileDesc*() const { return m_fd; }  // NOLINT
  std::string GetFilename() const { return m_filename; }

  // Writes all `count` bytes; a count of 0 or less writes nothing. Throws
  // QZ_GENERIC_CANT_WRITE_FILE ("Position": bytes written by this call,
  // "Size": the count); the bytes written so far stay written. A char
  // pointer with an integer count is ambiguous with the form below: pass raw
  // data as const void*.
  void Write(const void* data, int64_t count);
  // printf-style text straight into the file (NSPR's conversions, numbers
  // always with a decimal point); the result and any failure are ignored.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Replaces the buffer's content with up to `count` bytes from the current
  // position; 0 means the file's whole size. The capacity ends at least one
  // byte above the count. Throws QZ_GENERIC_CANT_GET_FILE_INFORMATION and
  // QZ_GENERIC_CANT_READ_FILE; after a failed read the bytes read so far are
  // at the start of the buffer.
  void Read(WritableRawBuffer<unsigned char, unsigned int>& buffer, unsigned int count);

  // True for an existing regular file (links followed); never throws.
  static bool Exists(const std::string& name);
  // Size in bytes, creation (status change) and modification times in
  // microseconds since the epoch. Throw QZ_GENERIC_CANT_GET_FILE_INFORMATION.
  static uint64_t GetSize(const std::string& name);
  static int64_t GetCreationTime(const std::string& name);
  static int64_t GetModifyTime(const std::string& name);
  // Deletes a file or a symbolic link (never a folder). Throws "Can not
  // delete file '{File}' ('{Reason}')." (error code 0).
  static void Delete(const std::string& name);
  // PR_Rename: fails when the new name exists. Throws "Can not rename file
  // '{File}' to '{NewFile}' ('{Reason}')." (error code 0).
  static void Rename(const std::string& oldName, const std::string& newName);

 private:
  // Closes without throwing; false (and the NSPR error set) on failure.
  bool CloseQuietly();

  PRFileDesc* m_fd = nullptr;
  std::string m_filename;
};

class QZ_SYSTEM_EXPORT Dir {
 public:
  Dir();
  // Open(name); throws what Open throws.
  explicit Dir(const std::string& name);
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  virtual ~Dir();

  // Opens the listing (closing one held before) and stores the name. Throws
  // QZ_GENERIC_CANT_OPEN_FOLDER.
  void Open(const std::string& name);
  // The next entry's own name, "." and ".." skipped, in the system's order;
  // false (name unchanged) at the end. Throws QZ_GENERIC_CANT_READ_FOLDER
  // when the listing cannot be read.
  bool NextChild(std::string& name);
  // When open: closes the listing and clears the name.
  void Close();
  bool IsOpen() const { return m_dir != nullptr; }

  // True for an existing folder (links followed); never throws.
  static bool Exist(const std::string& name);
  // Create(name) unless the name is empty or an existing folder.
  static void Ensure(const std::string& name);
  // Creates the folder (mode 0700) and its missing parents. Throws
  // QZ_GENERIC_CANT_CREATE_FOLDER, also when the name exists.
  static void Create(const std::string& name);
  // Deletes the folder with everything in it; does nothing when the name is
  // not an existing folder. A symbolic link (at the top or inside) is removed
  // as a link. Files other than regular files, folders and links are left,
  // so their folder fails with QZ_GENERIC_CANT_DELETE_FOLDER. Throws the
  // errors of the listing, QZ_GENERIC_CANT_GET_FILE_INFORMATION and
  // QZ_GENERIC_CANT_DELETE_FOLDER; what was deleted stays deleted.
  static void Delete(const std::string& name);

 private:
  PRDir* m_dir = nullptr;
  std::string m_name;
};

class QZ_SYSTEM_EXPORT PasswordReader {
 public:
  // Writes the prompt to standard output, reads keys from standard input
  // without echo until Enter (line feed or carriage return), NUL or the end of
  // the input, and returns them. Backspace (8, 127 or the terminal's erase
  // key) removes the last key; at most 198 keys are kept. On a terminal the
  // echo is off only while reading; the terminal's mode is restored on every
  // exit, also when a signal ends or stops the process. One prompt runs at a
  // time; other callers wait.
  static std::string GetFromStdin(const std::string& prompt);

 private:
  static std::string ReadPassword(std::FILE* input, std::FILE* output, const std::string& prompt);
};

// The process's current folder, normalised. Throws "Can not get current
// folder ('{Reason}')." when the system cannot tell it (removed folder).
QZ_SYSTEM_EXPORT std::string GetCurrentFolder();
// Throws QZ_GENERIC_CANT_CHANGE_CUR_FOLDER ("Folder" as passed in, "Reason",
// "LastError" the errno).
QZ_SYSTEM_EXPORT void SetCurrentFolder(const std::string& folder);
// The file name made absolute in the folder named by the environment variable
// `variable` (when not empty and set), else in $TMP, $TEMP or /tmp. Nothing
// is created.
QZ_SYSTEM_EXPORT std::string TempFileName(const std::string& name, const std::string& variable);

// The user's home folder: $HOME, else the password database's entry, else
// $APPDATA, $USERPROFILE, else the current folder; normalised.
QZ_SYSTEM_EXPORT std::string GetHomeFolder();
// <home>/Velmor Repository.
QZ_SYSTEM_EXPORT std::string GetUserTopVelmorFolder();
// <home>/Velmor Repository/<version>.
QZ_SYSTEM_EXPORT std::string GetUserVelmorFolder(const std::string& version);
// The user's repository folder: <home>/Velmor Repository/5.1.
QZ_SYSTEM_EXPORT std::string GetUserVelmorFolder();
// The repository folder, created when missing.
QZ_SYSTEM_EXPORT std::string EnsureUserVelmorFolder();
// Replaces the first "$HOME", then the first "$VELMOR_HOME", then the first
// "$VELMOR_USER_HOME" by those folders and normalises the result. Nothing is
// read from the environment; other "$" words stay.
QZ_SYSTEM_EXPORT std::string GetExpandedPath(const std::string& path);

// Moves a file, replacing an existing target, and returns once the move is on
// disk. Moves of the process run one at a time. Throws
// QZ_GENERIC_CANT_MOVE_FILE.
QZ_SYSTEM_EXPORT void MvFile(const std::string& oldName, const std::string& newName);
// Copies the file's bytes to a new file of mode 0600; an existing target
// fails with QZ_GENERIC_CANT_OPEN_FILE and is left unchanged. A partly
// written target stays after a failure.
QZ_SYSTEM_EXPORT void CpFile(const std::string& source, const std::string& target);
// Copies the content of the source folder into the existing target folder:
// files with CpFile, folders created and copied in turn, symbolic links
// re-created as links; other kinds are skipped. Any name that exists in the
// target fails the copy (no merge, no overwrite); what was copied stays.
QZ_SYSTEM_EXPORT void CopyFolder(const std::string& source, const std::string& target);
// Once: when the target (<targetRoot>/<targetName>, or targetRoot when the
// name is empty) is not a folder yet, creates it and copies into it the folder
// `distName` beside the program file, or else the one a folder above. No
// source found is not a failure.
QZ_SYSTEM_EXPORT void CopyDistFolder(const std::string& programFile, const std::string& distName,
                                     const std::string& targetRoot, const std::string& targetName);

}  // namespace qz

#endif
