// SPDX-License-Identifier: MIT
#include "platform/files/png_write.h"

#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/os/share_out.h"

namespace {

void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

// libpng's message for the failure that ends the encoding.
std::string failure;

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  failure = message != nullptr ? message : "unknown failure";
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Four bits a pixel, the left pixel in the high half of the byte.
using PackedRow = std::array<png_byte, kScreenWidth / 2>;
std::array<PackedRow, kScreenHeight> packed;
std::array<png_bytep, kScreenHeight> rows;

// Writes one PNG into out: describe sets its header, palette and rows. Everything that libpng
// can leave by longjmp lives outside the frames between setjmp and the error.
bool WritePng(std::string* out, void (*describe)(png_structp, png_infop, const void*),
              const void* picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) {
    failure = "cannot start its writer";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) failure = "cannot start its writer";
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, NoFlush);
  describe(png, info, picture);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The 640x480 frame of packed rows, in the VGA palette.
void DescribeFrame(png_structp png, png_infop info, const void*) {
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[kColourCount];
  for (int i = 0; i < kColourCount; ++i) {
    palette[i] = {kVgaPalette[static_cast<size_t>(i)].r, kVgaPalette[static_cast<size_t>(i)].g,
                  kVgaPalette[static_cast<size_t>(i)].b};
  }
  png_set_PLTE(png, info, palette, kColourCount);
  png_set_rows(png, info, rows.data());
}

bool Encode(std::string* out) { return WritePng(out, DescribeFrame, nullptr); }

// The RGB picture's own writer. One zlib stream at one level is a chain a core must follow from
// start to end (about 130 ms for an hour's 1464x520 picture), so the rows are filtered and
// deflated in pieces of whole rows, each piece a raw deflate stream that starts from the 32 KiB
// before it as its dictionary and ends on a byte boundary (a sync flush), as pigz makes them:
// together one valid zlib stream, a few tenths of a percent larger. The pieces depend on the
// picture alone, never on the threads that share them, so every thread count writes the same
// bytes.
constexpr size_t kPieceBytes = size_t{128} << 10;  // of filtered rows, at least one row
constexpr size_t kWindowBytes = size_t{32} << 10;  // deflate's window: a piece's dictionary
constexpr size_t kIdatBytes = size_t{64} << 10;    // the data chunks' size, the last shorter

// Row y's filter byte and filtered bytes (line_bytes: 1 + 3 * width): Sub or Up, whichever has
// the smaller sum of its bytes read as signed (libpng's choice among the two); Sub on a tie and
// on the first row.
void FilterRow(const uint8_t* rgb, size_t row_bytes, size_t y, uint8_t* out) {
  const uint8_t* row = rgb + y * row_bytes;
  const auto weight = [](uint8_t v) { return v < 128 ? v : 256 - v; };
  uint8_t* filtered = out + 1;
  uint64_t sub = 0;
  for (size_t i = 0; i < row_bytes; ++i) {
    filtered[i] = static_cast<uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
    sub += static_cast<uint64_t>(weight(filtered[i]));
  }
  out[0] = 1;
  if (y == 0) return;
  const uint8_t* above = row - row_bytes;
  uint64_t up = 0;
  for (size_t i = 0; i < row_bytes && up < sub; ++i)
    up += static_cast<uint64_t>(weight(static_cast<uint8_t>(row[i] - above[i])));
  if (up >= sub) return;
  out[0] = 2;
  for (size_t i = 0; i < row_bytes; ++i) filtered[i] = static_cast<uint8_t>(row[i] - above[i]);
}

struct Piece {
  size_t first_row = 0;
  size_t rows = 0;
  std::string deflated;
  uLong adler = 1;
  bool failed = false;
};

// A piece's filtered bytes as raw deflate, its dictionary the window before it in filtered.
void DeflatePiece(const uint8_t* filtered, size_t line_bytes, bool last, Piece& piece) {
  const size_t start = piece.first_row * line_bytes;
  const size_t length = piece.rows * line_bytes;
  z_stream z{};
  // Level 6, filtered strategy: what libpng asks of zlib for filtered rows.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
    piece.failed = true;
    return;
  }
  const size_t dictionary = std::min(start, kWindowBytes);
  if (dictionary > 0 &&
      deflateSetDictionary(&z, filtered + start - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
    piece.failed = true;
  // The bound of the whole stream, and a sync flush's empty stored block.
  piece.deflated.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
  z.next_in = const_cast<Bytef*>(filtered + start);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
  z.avail_out = static_cast<uInt>(piece.deflated.size());
  const int result = piece.failed ? Z_STREAM_ERROR : deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0)
    piece.failed = true;
  piece.deflated.resize(piece.deflated.size() - z.avail_out);
  deflateEnd(&z);
  piece.adler = adler32(adler32(0, nullptr, 0), filtered + start, static_cast<uInt>(length));
}

void PutBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void PutChunk(std::string& out, const char* type, const char* data, size_t length) {
  PutBigEndian(out, static_cast<uint32_t>(length));
  const size_t at = out.size();
  out.append(type, 4);
  out.append(data, length);
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data() + at),
                          static_cast<uInt>(length + 4));
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

bool EncodeRgb(const uint8_t* rgb, int width, int height, int threads, std::string* out) {
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  const size_t line_bytes = row_bytes + 1;
  const size_t h = static_cast<size_t>(height);
  std::vector<uint8_t> filtered(line_bytes * h);
  const size_t rows_a_piece = std::max<size_t>(kPieceBytes / line_bytes, 1);
  std::vector<Piece> pieces((h + rows_a_piece - 1) / rows_a_piece);
  for (size_t p = 0; p < pieces.size(); ++p) {
    pieces[p].first_row = p * rows_a_piece;
    pieces[p].rows = std::min(rows_a_piece, h - pieces[p].first_row);
  }
  // Every row filtered before a piece takes the window before it.
  ShareOut(threads, pieces.size(), [&](size_t p) {
    for (size_t y = pieces[p].first_row; y < pieces[p].first_row + pieces[p].rows; ++y)
      FilterRow(rgb, row_bytes, y, &filtered[y * line_bytes]);
  });
  ShareOut(threads, pieces.size(), [&](size_t p) {
    DeflatePiece(filtered.data(), line_bytes, p + 1 == pieces.size(), pieces[p]);
  });
  std::string stream = {'\x78', '\x9c'};  // deflate, 32 KiB window, the default level
  uLong adler = adler32(0, nullptr, 0);
  for (const Piece& piece : pieces) {
    if (piece.failed) {
      failure = "zlib cannot compress the picture";
      return false;
    }
    stream += piece.deflated;
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rows * line_bytes));
  }
  PutBigEndian(stream, static_cast<uint32_t>(adler));

  out->assign("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header += {'\x08', '\x02', '\x00', '\x00', '\x00'};  // 8 bits, RGB, deflate, filtered, no interlace
  PutChunk(*out, "IHDR", header.data(), header.size());
  for (size_t at = 0; at < stream.size(); at += kIdatBytes)
    PutChunk(*out, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
  PutChunk(*out, "IEND", nullptr, 0);
  return true;
}

}  // namespace

std::string EncodePngRgb(const uint8_t* rgb, int width, int height, int threads,
                         std::string* error) {
  std::string out;
  if (width > 0 && height > 0 && EncodeRgb(rgb, width, height, threads, &out)) return out;
  *error = width > 0 && height > 0 ? failure : "an empty picture";
  return {};
}

std::string EncodePng(const uint8_t* pixels, std::string* error) {
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* source = pixels + static_cast<size_t>(y) * kScreenWidth;
    PackedRow& row = packed[static_cast<size_t>(y)];
    for (int x = 0; x < kScreenWidth / 2; ++x) {
      row[static_cast<size_t>(x)] = static_cast<png_byte>(((source[2 * x] & 0x0f) << 4) |
                                                          (source[2 * x + 1] & 0x0f));
    }
    rows[static_cast<size_t>(y)] = row.data();
  }
  std::string out;
  if (Encode(&out)) return out;
  *error = "libpng: " + failure;
  return {};
}
