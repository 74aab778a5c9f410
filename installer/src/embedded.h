// The application tree, icon and Python installer that this build carries,
// generated at build time by tools/embed.py.
#pragma once

#include "installer.h"

namespace liv {
const Payload& embeddedPayload();
}
