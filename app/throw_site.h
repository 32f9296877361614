// Where a failure was raised. The program's throw expressions all go through the C++ run
// time's __cxa_throw; the program file defines its own __cxa_throw that notes the return
// address (the place right after the throwing call, inside the function that raised) of each
// thrown object, per thread, and then hands on to the run time's own. The fatal error box
// turns that address into a module and an offset with dladdr.
//
// Why the throw site: it says where the failure arose, as the box promises, and it is stable
// across runs because it is relative to the module's start (the program is position
// independent). The last 32 throws of each thread are remembered; a failure's own object
// address identifies it, so later throws caught during clean-up do not confuse the record.
#pragma once

namespace velkaro {

// The return address noted when `thrownObject` (the complete object) was thrown; null when
// it is not among the remembered throws of this thread.
const void* ThrowSiteOf(const void* thrownObject);

} // namespace velkaro
