/*
 * Fixes process-wide settings that must be in place before other code depends on them: Qt's
 * scaling variable and the floating-point control state, which FloatingPointPrepared can check
 * afterwards.
 */
#include "app/run_time_preparation.h"

#include <cfenv>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#define VELKARO_X87 1
#endif

namespace velkaro {

void DisableQtDensityScaling()
{
    // The last argument 1 overwrites a value the user has already set.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

void PrepareFloatingPoint()
{
    std::fesetenv(FE_DFL_ENV); // round to nearest, all exceptions masked
    std::feclearexcept(FE_ALL_EXCEPT);
#ifdef VELKARO_X87
    fpu_control_t control;
    _FPU_GETCW(control);
    // The precision field is cleared before it is set, so no bits of the former choice remain.
    control = (control & ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE)) | _FPU_EXTENDED;
    control = (control & ~(_FPU_RC_NEAREST | _FPU_RC_DOWN | _FPU_RC_UP | _FPU_RC_ZERO)) | _FPU_RC_NEAREST;
    control |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(control);
#endif
}

bool FloatingPointPrepared()
{
    if (std::fegetround() != FE_TONEAREST)
        return false;
#ifdef VELKARO_X87
    fpu_control_t control;
    _FPU_GETCW(control);
    constexpr fpu_control_t ExceptionMasks = _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    // Compared with the full pattern, since double precision shares one of the extended format's
    // two bits.
    if ((control & _FPU_EXTENDED) != _FPU_EXTENDED || (control & ExceptionMasks) != ExceptionMasks)
        return false;
#endif
    return true;
}

} // namespace velkaro
