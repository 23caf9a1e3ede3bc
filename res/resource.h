// Resource ids of the program.
#pragma once

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_PELMORA_DIALOG = 102;
// The system menu's picture and recording items (a string block of their own).
constexpr int IDS_SAVE_PICTURE = 112;
constexpr int IDS_RECORD = 113;
constexpr int IDS_STOP_RECORDING = 114;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDC_STEER_BUTTON = 1000;
constexpr int IDC_MSCOMM1 = 1001;
// The strip of device states the dialog makes below the preview.
constexpr int IDC_STATUS_STRIP = 1002;
