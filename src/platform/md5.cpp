/*
 * Hashes the whole stream with MD5 through OpenSSL's EVP interface, reading from position 0, and
 * returns the digest as upper-case hex digits.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kestrin::platform {

std::string StreamMD5Hex(TStream& stream) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 is not available");
  stream.SetPosition(0);
  // A memory stream is hashed from its bytes in one update without the copy loop, then moved to
  // its end so it is left where the read loop would leave it.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    const std::string& bytes = memory->Bytes();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    stream.Seek(0, SeekOrigin::End);
  } else {
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
      const std::size_t got = stream.Read(buffer.data(), buffer.size());
      // A Read answering 0 ends the data.
      if (got == 0) break;
      EVP_DigestUpdate(ctx.get(), buffer.data(), got);
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) throw std::runtime_error("MD5 digest failed");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x3A gives "3A". MD5 yields 16 bytes, so the text has 32 digits.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace kestrin::platform
