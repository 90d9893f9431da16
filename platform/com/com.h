// Everything of the component system in one include.
#pragma once

#include "platform/com/guid_text.h"
#include "platform/com/moniker.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
