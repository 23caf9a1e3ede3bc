// Resource ids of the program.
#pragma once

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_PELMORA_DIALOG = 102;
// The system menu's picture and recording items (a string block of their own).
constexpr int IDS_SAVE_PICTURE = 112;
constexpr int IDS_RECORD = 113;
constexpr int IDS_STOP_RECORDING = 114;
// Steering paused and resumed from the system menu, and the strip's word
// on it.
constexpr int IDS_PAUSE_STEERING = 115;
constexpr int IDS_RESUME_STEERING = 116;
constexpr int IDS_STEERING_PAUSED = 117;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDC_STEER_BUTTON = 1000;
constexpr int IDC_MSCOMM1 = 1001;
// The strip of device states the dialog makes below the preview.
constexpr int IDC_STATUS_STRIP = 1002;
