// Test helpers.
#include "TestSupport.h"

#include "job/HandOver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("vorentix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string WordsBigEndian(const std::vector<uint32_t>& words)
{
    std::string s;
    for (uint32_t w : words) {
        s += static_cast<char>(w >> 24);
        s += static_cast<char>(w >> 16);
        s += static_cast<char>(w >> 8);
        s += static_cast<char>(w);
    }
    return s;
}

std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd)
{
    std::vector<JobMessage> messages;
    job.StartPass(1);
    for (;;) {
        const JobMessage msg = queue.GetMessage();
        messages.push_back(msg);
        if (msg.nMessage == WM_JOB_PROGRESS &&
            HandleJobProgress(job, msg.wParam, msg.lParam, nStart, nEnd) == ProgressAction::Finished)
            return messages;
    }
}

int RunCommand(const std::string& strCommand, std::string* pStderr)
{
    TempDir dir;
    const std::string strErr = dir.File("stderr");
    const int nStatus = std::system((strCommand + " 2>" + strErr).c_str());
    if (pStderr != nullptr)
        *pStderr = ReadFile(strErr);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
