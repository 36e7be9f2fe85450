#pragma once

// The program's version text: written in the crash log, shown in the About dialog, compared
// by the update check and sent with the usage event.
inline constexpr char kApplicationVersion[] = "1.9.0";
