// The span check shared by every kind of run.
#include "cli/SpanCheck.h"

std::optional<int> RefuseEmptySpan(const CliOptions& opts, uint32_t nEnd)
{
    if (nEnd > opts.nStart)
        return std::nullopt;
    return UsageError(SpanErrorText(opts.nStart, nEnd));
}
