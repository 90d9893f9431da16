// Registration of the framework's creatable classes in the component class table.
#include <mutex>

#include "platform/dshow/dshow.h"

namespace dshow {

bool RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each creatable class adds itself here as it is built.
    });
    return true;
}

}  // namespace dshow
