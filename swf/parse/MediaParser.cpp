// Bitmap and sound tags: payloads are kept encoded for the renderer and the sound handler.
#include <string>

#include "swf/parse/TagParsers.h"

namespace swf {

// Reads the leading fields of each tag in stream order, since every read moves the reader on, and
// hands what is left to the data members. Bit fields come in groups that fill whole bytes, so the
// integers after them start on a byte boundary. Two results depend on earlier tags: DefineBits
// takes the movie's JPEG tables, and a stream block looks at its timeline's stream head. A bitmap
// that breaks a rule ends in r.fail, after which parseTimeline leaves out that tag and goes on
// with the next.
std::shared_ptr<BitmapDef> parseDefineBits(Reader& r, uint16_t code, const MovieDef& movie) {
  auto bmp = std::make_shared<BitmapDef>();
  bmp->tagCode = code;
  bmp->id = r.u16();
  switch (code) {
    case tags::DefineBits:
      bmp->kind = BitmapKind::Jpeg;
      // Takes the tables read so far; a JPEGTables tag later in the stream does not reach this
      // bitmap.
      bmp->jpegTables = movie.jpegTables;
      bmp->data = r.rest();
      break;
    case tags::DefineBitsJPEG2:
      bmp->kind = BitmapKind::Jpeg2;
      bmp->data = r.rest();
      break;
    case tags::DefineBitsJPEG3:
    case tags::DefineBitsJPEG4: {
      bmp->kind = code == tags::DefineBitsJPEG3 ? BitmapKind::Jpeg3 : BitmapKind::Jpeg4;
      uint32_t alphaOffset = r.u32();
      if (code == tags::DefineBitsJPEG4) bmp->deblockParam = r.u16();
      // Checked after deblockParam is read, as the size counts from here: with 100 bytes left, 100
      // passes and leaves alphaData empty, 101 fails.
      if (alphaOffset > r.remaining())
        r.fail("JPEG data size " + std::to_string(alphaOffset) + " exceeds the tag");
      bmp->data = r.bytes(alphaOffset);
      bmp->alphaData = r.rest();
      break;
    }
    case tags::DefineBitsLossless:
    case tags::DefineBitsLossless2: {
      bmp->kind = code == tags::DefineBitsLossless ? BitmapKind::Lossless : BitmapKind::Lossless2;
      bmp->losslessFormat = r.u8();
      bmp->width = r.u16();
      bmp->height = r.u16();
      if (bmp->losslessFormat == 3) {
        // The byte holds the count less one, so 255 means 256 colours, one more than a uint8_t
        // could hold.
        bmp->colorTableSize = static_cast<uint16_t>(r.u8() + 1);
      } else if (bmp->losslessFormat != 5 &&
                 !(bmp->losslessFormat == 4 && code == tags::DefineBitsLossless)) {
        r.fail("unknown lossless bitmap format " + std::to_string(bmp->losslessFormat));
      }
      bmp->data = r.rest();
      break;
    }
    default:
      r.fail("not a bitmap tag");
  }
  return bmp;
}

std::shared_ptr<SoundDef> parseDefineSound(Reader& r) {
  auto snd = std::make_shared<SoundDef>();
  snd->tagCode = tags::DefineSound;
  snd->id = r.u16();
  r.align();
  snd->format = static_cast<SoundFormat>(r.ub(4));
  snd->rate = soundRateHz(static_cast<uint8_t>(r.ub(2)));
  snd->is16Bit = r.flag();
  snd->stereo = r.flag();
  snd->sampleCount = r.u32();
  if (snd->format == SoundFormat::Mp3 && r.remaining() >= 2) snd->mp3SeekSamples = r.s16();
  snd->data = r.rest();
  return snd;
}

SoundInfo parseSoundInfo(Reader& r) {
  SoundInfo info;
  r.align();
  // Skips two bits so that the six flags end the byte. The flags run envelope, loops, out, in, but
  // their fields follow in the reverse order.
  r.ub(2);
  info.syncStop = r.flag();
  info.syncNoMultiple = r.flag();
  bool hasEnvelope = r.flag();
  info.hasLoops = r.flag();
  info.hasOutPoint = r.flag();
  info.hasInPoint = r.flag();
  if (info.hasInPoint) info.inPoint = r.u32();
  if (info.hasOutPoint) info.outPoint = r.u32();
  if (info.hasLoops) info.loops = r.u16();
  if (hasEnvelope) {
    size_t points = r.u8();
    r.chargeRecords(points, sizeof(SoundEnvelopePoint));
    info.envelope.reserve(points);
    for (size_t i = 0; i < points; ++i) {
      SoundEnvelopePoint p;
      p.position44 = r.u32();
      p.leftLevel = r.u16();
      p.rightLevel = r.u16();
      info.envelope.push_back(p);
    }
  }
  return info;
}

SoundStreamHead parseSoundStreamHead(Reader& r) {
  SoundStreamHead h;
  r.align();
  r.ub(4);
  h.playbackRate = soundRateHz(static_cast<uint8_t>(r.ub(2)));
  h.playback16Bit = r.flag();
  h.playbackStereo = r.flag();
  h.format = static_cast<SoundFormat>(r.ub(4));
  h.rate = soundRateHz(static_cast<uint8_t>(r.ub(2)));
  h.is16Bit = r.flag();
  h.stereo = r.flag();
  h.samplesPerBlock = r.u16();
  // Some writers leave out LatencySeek; it is only a hint.
  if (h.format == SoundFormat::Mp3 && r.remaining() >= 2) h.latencySeek = r.s16();
  return h;
}

SoundStreamBlock parseSoundStreamBlock(Reader& r, const TimelineDef& timeline) {
  SoundStreamBlock b;
  // The head must come before the block in the same timeline. Without an MP3 head, or with fewer
  // than 4 bytes left, the whole body goes to data.
  if (timeline.hasStreamHead && timeline.streamHead.format == SoundFormat::Mp3 &&
      r.remaining() >= 4) {
    b.mp3SampleCount = r.u16();
    b.mp3SeekSamples = r.s16();
  }
  b.data = r.rest();
  return b;
}

}  // namespace swf
