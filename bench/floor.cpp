// The floor: the least a listing of every word can cost. One pass, one line per word
// ("AAAAAAAA WWWWWWWW\r\n"), formatted by hand into a large buffer that goes out with write().
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads the whole image into memory, then walks it four bytes at a time. Hex8 formats the address
// and the little-endian word into a short line, the lines gather in a 1 MiB buffer, and WriteAll
// empties that when the next line would not fit and once more at the end. Wrong usage exits with
// 2, a failed file operation with 1.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kBufferSize = 1 << 20;

char* Hex8(char* out, uint32_t n)
{
    // Filling from the last digit backwards keeps the leading zeros: 0x1F gives 0000001F. No
    // terminator is written.
    for (int i = 7; i >= 0; --i) {
        out[i] = kHex[n & 15];
        n >>= 4;
    }
    return out + 8;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped.
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vorentix-floor IMAGE BASE_HEX OUTPUT\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t nLength = static_cast<size_t>(st.st_size);
    // The zeroed spare bytes let the last word be read whole: a 6-byte image ends in a word whose
    // upper two bytes are 0.
    std::unique_ptr<uint8_t[]> pData(new uint8_t[nLength + 4]());
    for (size_t nDone = 0; nDone < nLength;) {
        const ssize_t k = ::read(in, pData.get() + nDone, nLength - nDone);
        if (k <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        nDone += static_cast<size_t>(k);
    }
    ::close(in);
    const uint32_t nBase = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::unique_ptr<char[]> pBuffer(new char[kBufferSize]);
    size_t nUsed = 0;
    for (size_t nPos = 0; nPos < nLength; nPos += 4) {
        char line[32];
        const uint8_t* p = pData.get() + nPos;
        const uint32_t nWord = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        char* e = Hex8(line, nBase + static_cast<uint32_t>(nPos));
        *e++ = ' ';
        e = Hex8(e, nWord);
        *e++ = '\r';
        *e++ = '\n';
        const size_t n = static_cast<size_t>(e - line);
        // A line is 8 + 1 + 8 + 2 = 19 bytes, so 55188 of them fit before a flush.
        if (nUsed + n > kBufferSize) {
            if (!WriteAll(out, pBuffer.get(), nUsed))
                return 1;
            nUsed = 0;
        }
        std::memcpy(pBuffer.get() + nUsed, line, n);
        nUsed += n;
    }
    if (!WriteAll(out, pBuffer.get(), nUsed) || ::close(out) != 0)
        return 1;
    return 0;
}
