#pragma once
// Messages between the recorder and the network server, and the layout of the
// memory block they share.
#include <cstddef>
#include <cstdint>

namespace dvr::live {

constexpr uint32_t WM_CLOSE = 16;
constexpr uint32_t WM_RECORD_EVENT = 1184;
constexpr uint32_t WM_VIDEO_LOSS = 1205;
constexpr uint32_t WM_SERVER_ALARM = 1206;
constexpr uint32_t WM_SERVER_HWND = 1214;
constexpr uint32_t WM_LIVE_VIDEO = 1216;
constexpr uint32_t WM_LIVE_VIDEO_DONE = 1218;
constexpr uint32_t WM_REMOTE_PTZ = 1224;
constexpr uint32_t WM_LIVE_AUDIO = 1234;
constexpr uint32_t WM_LIVE_AUDIO_DONE = 1235;
constexpr uint32_t WM_SERVER_CONNLIST = 1244;

// "MAP_FILE": a live frame in the first half, an audio block in the second;
// the server's connection table overwrites the start of the frame half.
constexpr size_t kMapFileSize = 0x200000;
constexpr size_t kVideoOffset = 0;
constexpr size_t kAudioOffset = 0x100000;
constexpr size_t kHalfSize = 0x100000;

// A server that cannot start leaves its reason in this file of the machine
// root's private folder before it ends, for the recorder's event log.
constexpr const char* kServerFailureFile = "Server.failed";

// The server's program argument that names the inherited memory descriptor.
constexpr const char* kMapFdArg = "--map-fd=";
constexpr int kMapFdNumber = 3;

}  // namespace dvr::live
