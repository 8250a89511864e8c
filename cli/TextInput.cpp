// Whole-file input for the batch front end's definition and symbol files.
#include "cli/TextInput.h"

#include "platform/InputFile.h"

bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause)
{
    return ReadInputText(strPath, strText, strCause);
}
