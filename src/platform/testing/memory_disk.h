// The memory disk of the test backend: the platform's file functions on files held in
// memory, with a model of what a disk keeps when the power fails. Internal to
// src/platform/testing; tests reach it through fault_control.h.
//
// Each file has the content the process sees and the content on the disk as of its last
// flush, with the writes made since (in order). Each directory has the names the process
// sees and those on the disk as of its last directory flush, with the creations, deletions
// and renames made since (in order). A power cut keeps what is durable plus the part of the
// rest that the outcome lets through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "testing/fault_control.h"

namespace plat::memdisk {

void Clear();

FileHandle FileOpen(const char16_t* path, FileAccess access, FileDisposition disposition);
bool FileClose(FileHandle file);
bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done);
bool FileWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* done);
uint32_t FileSeek(FileHandle file, int32_t offset);
uint32_t FileGetSize(FileHandle file);
bool FileFlush(FileHandle file);
bool FileDelete(const char16_t* path);
bool FileReplace(const char16_t* from, const char16_t* to);
bool DirectoryFlush(const char16_t* directory);
bool DirectoryList(const char16_t* directory, FileNameVisitor visit, void* context);

// Direct access for tests: never counted or failed; what is put is durable at once.
void PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes, bool readOnly);
bool GetFile(const std::u16string& path, std::vector<uint8_t>* bytes);
bool RemoveFile(const std::u16string& path);
void MakeDirectory(const std::u16string& directory);
std::vector<std::string> ListNames(const std::u16string& directory);

uint32_t UnflushedDirectoryOps();
void PowerCut(const testing::PowerCutOutcome& outcome);

}  // namespace plat::memdisk
