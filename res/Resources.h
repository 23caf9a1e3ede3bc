// The program's resources: dialog templates 100 and 102, the initialisation
// data of dialog 102 (the serial control's stored state), string 101, icon
// 128 and the version block, all of language 0x0804; the dialogs and the
// strings also in English (0x0409), for the locales that are not Chinese.
#pragma once

// Registers all of them with the platform's resource registry. Call it once
// at start-up, before any dialog is created; later calls do nothing.
void RegisterProgramResources();
