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
// The Devices dialog, its system-menu entry and the words it fills in.
constexpr int IDD_DEVICES = 103;
constexpr int IDS_DEVICES = 118;
constexpr int IDS_DEVICES_MARKED_ENTRY = 119;
constexpr int IDS_DEVICES_PICTURES_NOW = 120;
constexpr int IDS_DEVICES_VIDEOS_NOW = 121;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDC_STEER_BUTTON = 1000;
constexpr int IDC_MSCOMM1 = 1001;
// The strip of device states the dialog makes below the preview.
constexpr int IDC_STATUS_STRIP = 1002;
// The Devices dialog's controls: for the mount and the camera each, the
// list of what is found, the field of the text applied, where the choice
// came from and the device's state; the two folders and where files go.
constexpr int IDC_MOUNT_LIST = 1010;
constexpr int IDC_MOUNT_PATH = 1011;
constexpr int IDC_MOUNT_ORIGIN = 1012;
constexpr int IDC_MOUNT_STATE = 1013;
constexpr int IDC_CAMERA_LIST = 1020;
constexpr int IDC_CAMERA_SOURCE = 1021;
constexpr int IDC_CAMERA_ORIGIN = 1022;
constexpr int IDC_CAMERA_STATE = 1023;
constexpr int IDC_PICTURES_FOLDER = 1030;
constexpr int IDC_VIDEOS_FOLDER = 1031;
constexpr int IDC_FOLDERS_STATE = 1032;
