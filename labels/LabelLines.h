// The label lines of an item as the listing shows them: its referrers, its name, its address column.
#pragma once

#include <cstdint>
#include <string>

struct RefNode;
class CLabelCursor;

// In pass 2: the item's referrers and name, then its address column.
void AppendAddressPrefix(std::string& strLine, CLabelCursor& labels, uint32_t nPosition, uint32_t nBase);
// The label's referrers and name lines of the item at nAddress, if any.
void AppendLabelLines(std::string& strLine, CLabelCursor& labels, uint32_t nAddress);
// The referrers as comment lines of at most six entries.
void AppendReferenceComment(const RefNode* pList, std::string& strLine);

namespace code_item {

// Eight upper-case hex digits.
void FormatHex8(char* out, uint32_t n);

} // namespace code_item
