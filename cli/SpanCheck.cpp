// The span check shared by every kind of run.
#include "cli/SpanCheck.h"

#include <cstdio>

std::optional<int> RefuseEmptySpan(const CliOptions& opts, uint32_t nEnd)
{
    if (nEnd > opts.nStart)
        return std::nullopt;
    std::fprintf(stderr, "vorentix-cli: End (%u) is not above Start (%u)\n%s", nEnd, opts.nStart, kUsage);
    return 2;
}
