// Disks for the headless test bench: drive 8 with a D64 or G64 image and a host folder, and a program
// started from it as a user would: LOAD"name",8,1 typed at the READY prompt, then RUN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testbench/test_list.h"

// Makes drive 8 present, serving `hostFolder`, with the image mounted (G64 when `g64`). False with a
// reason when the file cannot be read or the image is refused.
bool benchDiskAttach(const std::string& imagePath, bool g64, const std::string& hostFolder, std::string* error);
// Makes drive 8 present, serving `hostFolder` with no image.
void benchHostFolderAttach(const std::string& hostFolder);
// Drive 8 empty and absent again.
void benchDiskDetach();

// The name an entry's comment says to load it by ("... using "NAME" as filename"), else empty.
std::string benchCommentLoadName(const TestEntry& entry);
// The name a disk entry loads: the one its comment gives ("... using "NAME" as filename"), else its
// program's name without the extension, upper-cased; empty for the first directory entry.
std::string benchDiskLoadName(const TestEntry& entry);

// At the READY prompt: LOAD"name",8,1 and RETURN into the KERNAL's keyboard buffer as
// benchBufferLoadAndRun does (the front end's autostart typing of the first directory entry when the name
// is empty), runs until drive 8 has been busy and has then been idle for half a second, and RUN. *program gets the
// file as the drive served it. False with a reason when the drive never answered, the file was not found
// or the limit passed.
bool benchDiskLoadAndRun(const std::string& name, uint64_t maxCycles, std::vector<uint8_t>* program,
                         std::string* error);

// At the READY prompt: puts LOAD"name",8,1 and RETURN into the KERNAL's keyboard buffer, runs until drive
// 8 has been busy and has then been idle for half a second, and puts RUN and RETURN there. The machine is
// then as a user's LOAD and RUN leave it. False with a reason as benchDiskLoadAndRun.
bool benchBufferLoadAndRun(const std::string& name, uint64_t maxCycles, std::string* error);
