// The program's resources as data: dialog templates 102 (main window) and 103 (About
// box) and the icon 128. Windows would find them inside the executable; here they are
// registered with the framework before the first window is made.
#pragma once

// Registers every resource of the program; safe to call again (entries are replaced).
void RegisterConverterResources();
