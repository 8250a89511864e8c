// The signature file: a set of library signatures in one compact, versioned file that reads back as the libraries did.
//
// Layout (every number a little-endian 32-bit word):
//   magic "VXSIGS\r\n", version (1), then the counts: strings, string bytes,
//   libraries, signatures, words, references, aliases;
//   the strings, each ended by a zero byte (names, library and member names);
//   per library its name's string id;
//   per signature: name, library, member, words, references, aliases;
//   the words of every body, masked bits zero, in signature order;
//   per reference: offset | kind << 24, addend, target's string id (FFFFFFFF
//   for none), offset of a Hi's Lo word;
//   the aliases' string ids;
//   the FNV-1a hash of every byte before it.
// The masks are not stored: they follow from the references' kinds.
#pragma once

#include "signatures/Signature.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sig {

constexpr char kSignatureMagic[8] = {'V', 'X', 'S', 'I', 'G', 'S', '\r', '\n'};
constexpr uint32_t kSignatureVersion = 1;

// True when the bytes begin as a signature file does (of any version).
bool LooksLikeSignatureFile(const uint8_t* pBytes, size_t nBytes);

std::string WriteSignatureFile(const SignatureSet& set);

// Adds the file's libraries and signatures to set. False, with a sentence
// saying what is wrong (another version, cut short, an index out of range,
// a damaged file), when the file cannot be read whole; set is then unchanged.
bool ReadSignatureFile(const uint8_t* pBytes, size_t nBytes, SignatureSet& set, std::string& strProblem);

} // namespace sig
