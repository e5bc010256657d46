#pragma once
// RIFF WAVE reader and writer.
//
// Writing lays out "RIFF" size "WAVE", "fmt " (16 bytes for PCM), "fact"
// (0xFFFFFFFF while writing, 0 once closed) and "data"; with PCM the samples
// start at byte 56. Every WriteData updates the RIFF and data sizes after
// the samples are written, so a file cut off by a crash still reads whole.
// Reading walks the chunks with every size checked against the file, skips
// chunks it does not know, and takes a data size that overruns the file as
// the bytes that are there.
//
// Not thread-safe: one owner at a time.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wave/wave_format.h"

namespace dvr {

class CRiffWaveFile {
 public:
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;
  static constexpr uint32_t kPcmDataOffset = 56;

  CRiffWaveFile();
  virtual ~CRiffWaveFile();
  CRiffWaveFile(const CRiffWaveFile&) = delete;
  CRiffWaveFile& operator=(const CRiffWaveFile&) = delete;

  // kRead: `name` is a file, else a WAVE resource of the program (below).
  // kWrite: creates or replaces the file and writes the header for `format`.
  HRESULT Open(const char* name, const WAVEFORMATEX* format, uint32_t mode);
  // Reads raw samples of the given format from the caller's block (kept by
  // the caller while open). Only kRead.
  HRESULT OpenMemoryBlock(const uint8_t* data, uint32_t size, const WAVEFORMATEX* format, uint32_t mode);

  uint32_t GetDataSize() const { return dataSize_; }
  const WAVEFORMATEX* GetFormat() const;
  HRESULT SeekToData();
  HRESULT ReadData(uint8_t* buffer, uint32_t size, uint32_t* read);
  // 1 when every data byte has been read, 0 otherwise or when nothing is open.
  int IsAtEnd() const;
  HRESULT SeekData(uint32_t offset);
  HRESULT WriteData(uint32_t size, const uint8_t* data, uint32_t* written);
  // Finishes a written file (pads an odd data chunk, final sizes, "fact" 0)
  // and closes. E_FAIL when finishing the file failed.
  HRESULT Close();

  // Folder holding the program's WAVE resources as files "WAVE/<name>" or
  // "WAV/<name>"; by default the program's own folder.
  void SetResourceDir(std::filesystem::path dir) { resourceDir_ = std::move(dir); }

 private:
  HRESULT OpenRead(const char* name);
  HRESULT OpenWrite(const char* name, const WAVEFORMATEX* format);
  bool LoadResource(const std::string& name);
  HRESULT ReadFormat();
  bool SourceRead(uint64_t offset, void* buf, size_t size) const;
  uint64_t SourceLength() const;
  bool PatchSizes(bool final_sizes);

  int fd_ = -1;
  uint32_t mode_ = 0;
  std::vector<uint8_t> format_;  // WAVEFORMATEX plus extra bytes
  // Reading.
  bool fromMemory_ = false;
  const uint8_t* memBase_ = nullptr;
  uint64_t memSize_ = 0;
  std::vector<uint8_t> resource_;  // owned copy of a resource image
  uint64_t dataOffset_ = 0;
  uint32_t dataSize_ = 0;
  uint32_t readPos_ = 0;  // bytes of the data chunk consumed
  // Writing.
  uint64_t writeDataStart_ = 0;
  uint64_t factOffset_ = 0;
  uint32_t written_ = 0;
  std::filesystem::path resourceDir_;
};

}  // namespace dvr
