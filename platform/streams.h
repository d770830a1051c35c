// Streams with 64-bit positions: the abstract TStream, a file stream opened in a share mode,
// and a memory stream. A stream is used by one thread at a time, except ReadAt on a stream
// whose ConcurrentReads() is true: several threads may then read at positions of their own
// while nobody writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many arrived (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were taken (fewer only when there is no room:
  // LastError then says why). A file stream raises EWriteError, with the system's error,
  // when the device fails.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // A file stream raises EReadError when the position cannot be set or learnt.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Truncates or extends the stream; the position is kept unless it lies past the new end.
  // A file stream raises EWriteError when the file system refuses the new size.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Size();
  // The size as the stream last learnt it, where it can tell without asking the device (a
  // file opened for reading: its size when it was opened); else Size().
  virtual int64_t KnownSize() { return Size(); }
  // Pushes buffered data to the device (fsync for files); raises EWriteError when the
  // device did not take it.
  virtual void Flush() {}
  // The errno of the last write that took fewer bytes than asked (ENOSPC, EDQUOT, EFBIG);
  // 0 when none did.
  virtual int LastError() const { return 0; }

  // True when ReadAt may be called from several threads at once (while nobody writes).
  virtual bool ConcurrentReads() const { return false; }
  // Reads up to count bytes at pos; returns how many arrived (0 at the end). The stream's own
  // position is left alone by streams with ConcurrentReads(); the default seeks and reads.
  virtual int64_t ReadAt(int64_t pos, void* buffer, int64_t count);

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }

  // All or nothing: raise EReadError "Stream read error" / EWriteError "Stream write error",
  // each followed by the cause where the system gave one.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position; count 0 copies the whole source from its
  // start. Returns the bytes copied; raises EReadError / EWriteError on a short transfer.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// File open modes (the low nibble is the access, the next one the sharing).
constexpr uint16_t fmCreate = 0xFFFF;  // create or replace; read and write; no sharing
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;  // treated as exclusive
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
// Added to a read mode for a backup's source: a final symbolic link is never followed (the
// open fails, ELOOP), reading leaves the access time as it was where the host allows, and
// Read skips the holes of a sparse file (zeros, as reading them would give).
constexpr uint16_t fmBackupSource = 0x0100;

// A file opened by engine-form path. Sharing is emulated between our own opens with
// open-file-description locks, so a deny-write open really stops a second writer of ours;
// foreign programs are not restrained. Opens are close-on-exec; a folder cannot be opened.
class TFileStream : public TStream {
 public:
  // Reading raises EReadError (with the system's error) when the device fails; the end of
  // the file is not a failure. Size raises EReadError when it cannot be learnt.
  // Raises EFCreateError "Cannot create file \"%s\". %s" for fmCreate, else EFOpenError
  // "Cannot open file \"%s\". %s" (full path, then the system's error text); a sharing
  // conflict reports the system text of EACCES-like "file is in use by another process".
  TFileStream(const std::u16string& path, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override;
  // The size at the open until this stream writes or resizes the file.
  int64_t KnownSize() override;
  void Flush() override;
  int LastError() const override { return last_error_; }
  bool ConcurrentReads() const override { return true; }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t count) override;  // pread
  // Closes the file now, raising EWriteError when the system reports that written data was
  // lost; the stream cannot be used afterwards. The destructor closes without asking.
  void Close();

  // The descriptor, or on Windows the handle (kernel handles fit 32 bits: HandleToLong).
  int Handle() const { return fd_; }
  const std::u16string& FileName() const { return path_; }
  // From now on, runs of zeros that Write is given past the file's end become holes where
  // they fill whole 4 KiB blocks: skipped, not written. Size counts them; EndSparse (called
  // by Flush and Close too) makes a file that ends in a hole as long as what was written.
  // Raises EWriteError when it cannot.
  void SetSparse(bool sparse) { sparse_ = sparse; }
  void EndSparse();

 private:
  // Bytes from pos on, at most count, that lie in a hole of a sparse backup source (read as
  // zeros without reading); 0 in data, or where the file system cannot tell.
  int64_t HoleAhead(int64_t pos, int64_t count);
  int64_t WritePlain(const uint8_t* data, int64_t count);
  int64_t WriteSparse(const uint8_t* data, int64_t count);
  bool sparse_ = false;
  int64_t hole_end_ = 0;  // where the last hole skipped ends
  int fd_ = -1;
  std::u16string path_;
  int last_error_ = 0;
  bool skip_holes_ = false;  // a backup source with fewer blocks than its size
  bool at_start_ = true;     // nothing moved the position since the open
  int64_t size_at_open_ = -1;  // -1 once this stream wrote or resized the file
  int64_t pos_ = 0;  // where a backend without a system file position reads and writes next
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  bool ConcurrentReads() const override { return true; }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t count) override;

  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

}  // namespace platform
