// Video for Windows, as far as the program uses it: the compressor chooser with its
// compressor handles, and the MCI player window.
#pragma once

#include "platform/vfw/compressor_chooser.h"
#include "platform/vfw/mci_window.h"
