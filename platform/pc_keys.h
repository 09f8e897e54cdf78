// The PC key codes the console gives: an ordinary key as its code, an
// extended key as 0 followed by one of the scan codes below.
#pragma once

constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;

constexpr int kScanHome = 0x47;
constexpr int kScanUp = 0x48;
constexpr int kScanLeft = 0x4B;
constexpr int kScanRight = 0x4D;
constexpr int kScanEnd = 0x4F;
constexpr int kScanDown = 0x50;
constexpr int kScanInsert = 0x52;
constexpr int kScanDelete = 0x53;
constexpr int kScanCtrlLeft = 0x73;
constexpr int kScanCtrlRight = 0x74;
