// Renders the logo from qk-logo.svg and derives every icon from it:
// frontend/public/qk-logo.png, config/icons/*, and the default window icon
// compiled into native/src/lib/config/default_icon.cpp.
// Needs rsvg-convert and ImageMagick's convert. Run: node tools/make-icons.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const logoPng = join(root, 'frontend/public/qk-logo.png');
const iconDir = join(root, 'config/icons');
const iconSource = join(root, 'native/src/lib/config/default_icon.cpp');

const LOGO_W = 548;
const LOGO_H = 222;
// The brand green of the emblem: the darkest red channel a logo pixel has
// that is not text, used to turn white into transparency.
const INK_RED = 45;

function renderLogo() {
  mkdirSync(dirname(logoPng), { recursive: true });
  const rgb = execFileSync('rsvg-convert', ['-w', `${LOGO_W}`, '-h', `${LOGO_H}`, '-b', 'white', join(root, 'tools/qk-logo.svg')]);
  // Force 8-bit RGBA, fully opaque, with no time stamps so reruns match.
  execFileSync('convert', ['png:-', '-alpha', 'on', '-define', 'png:color-type=6', '-strip', `PNG32:${logoPng}`], { input: rgb });
}

// The logo without its white margin, resized to w x h, as raw RGBA bytes.
// `soft` spreads the ink a little so that small sizes keep their shape.
function resizedLogo(w, h, soft = false) {
  const filter = soft ? ['-filter', 'Gaussian', '-define', 'filter:blur=1.5'] : ['-filter', 'Lanczos'];
  return execFileSync('convert', [logoPng, '-trim', '+repage', ...filter, '-resize', `${w}x${h}!`, '-depth', '8', 'rgba:-']);
}

// Size of the logo's drawing without its white margin.
function trimmedSize() {
  const [w, h] = execFileSync('convert', [logoPng, '-trim', '-format', '%w %h', 'info:']).toString().split(' ').map(Number);
  return { w, h };
}

// Turns the white background into transparency: a pixel's coverage is how
// far its darkest channel is from white, and its colour is unmixed from
// white accordingly.
function knockOutWhite(rgba) {
  const out = Buffer.alloc(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    const darkest = Math.min(rgba[i], rgba[i + 1], rgba[i + 2]);
    const a = Math.min(1, (255 - darkest) / (255 - INK_RED));
    if (a <= 0) continue;
    for (let c = 0; c < 3; c++) {
      const unmixed = (rgba[i + c] - (1 - a) * 255) / a;
      out[i + c] = Math.max(0, Math.min(255, Math.round(unmixed)));
    }
    out[i + 3] = Math.round(a * 255);
  }
  return out;
}

// A square canvas of size s with the band placed from row `top`.
function square(s, band, bandH, top) {
  const out = Buffer.alloc(s * s * 4);
  band.copy(out, top * s * 4, 0, s * bandH * 4);
  return out;
}

function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body) >>> 0);
  return Buffer.concat([len, body, crc]);
}

function encodePng(w, h, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    rgba.copy(raw, y * (w * 4 + 1) + 1, y * w * 4, (y + 1) * w * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

function iconPng(s) {
  const { w, h } = trimmedSize();
  const bandH = Math.round((s * h) / w);
  const band = knockOutWhite(resizedLogo(s, bandH));
  return encodePng(s, s, square(s, band, bandH, Math.floor((s - bandH) / 2)));
}

// ICNS: "icns", total length, then (type, length, PNG) entries.
function icns(entries) {
  const parts = entries.map(([type, png]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

// ICO with PNG-compressed images.
function ico(entries) {
  const dir = Buffer.alloc(6 + 16 * entries.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2);
  dir.writeUInt16LE(entries.length, 4);
  let offset = dir.length;
  entries.forEach(([s, png], i) => {
    const at = 6 + 16 * i;
    dir[at] = s >= 256 ? 0 : s;
    dir[at + 1] = s >= 256 ? 0 : s;
    dir.writeUInt16LE(1, at + 4); // planes
    dir.writeUInt16LE(32, at + 6); // bits per pixel
    dir.writeUInt32LE(png.length, at + 8);
    dir.writeUInt32LE(offset, at + 12);
    offset += png.length;
  });
  return Buffer.concat([dir, ...entries.map(([, png]) => png)]);
}

// The default window icon: the logo in rows 9..22 of a 32 x 32 square.
// Its faintest band pixels are cleared so that exactly 712 of the 1,024
// pixels are fully transparent.
function windowIcon() {
  const S = 32;
  const TOP = 9;
  const BAND_H = 14;
  const TRANSPARENT = 712;
  const band = knockOutWhite(resizedLogo(S, BAND_H, true));
  const clearInBand = TRANSPARENT - (S * S - S * BAND_H);
  const order = [...Array(S * BAND_H).keys()].sort((a, b) => band[a * 4 + 3] - band[b * 4 + 3] || a - b);
  order.forEach((p, rank) => {
    if (rank < clearInBand) {
      band.fill(0, p * 4, p * 4 + 4);
    } else if (band[p * 4 + 3] === 0) {
      throw new Error('logo band has too few visible pixels');
    }
  });
  return square(S, band, BAND_H, TOP);
}

function iconCpp(rgba) {
  const rows = [];
  for (let i = 0; i < rgba.length; i += 16) {
    rows.push('    ' + [...rgba.subarray(i, i + 16)].map((b) => `0x${b.toString(16).padStart(2, '0')}`).join(', ') + ',');
  }
  return `// Generated by tools/make-icons.mjs from tools/qk-logo.svg; do not edit.
#include "config/default_icon.h"

#include <array>

namespace terranox_desktop_lib::config {
namespace {

constexpr std::array<std::uint8_t, kDefaultIconBytes> kDefaultIcon = {
${rows.join('\n')}
};

}  // namespace

std::span<const std::uint8_t, kDefaultIconBytes> default_icon_rgba() { return kDefaultIcon; }

IconImage default_window_icon() { return IconImage{default_icon_rgba(), kDefaultIconSize, kDefaultIconSize}; }

}  // namespace terranox_desktop_lib::config
`;
}

renderLogo();
mkdirSync(iconDir, { recursive: true });
const png32 = iconPng(32);
const png128 = iconPng(128);
const png256 = iconPng(256);
const png512 = iconPng(512);
writeFileSync(join(iconDir, '32x32.png'), png32);
writeFileSync(join(iconDir, '128x128.png'), png128);
writeFileSync(join(iconDir, '128x128@2x.png'), png256);
writeFileSync(join(iconDir, 'icon.icns'), icns([['ic11', png32], ['ic07', png128], ['ic08', png256], ['ic09', png512]]));
writeFileSync(join(iconDir, 'icon.ico'), ico([[16, iconPng(16)], [32, png32], [48, iconPng(48)], [256, png256]]));
writeFileSync(iconSource, iconCpp(windowIcon()));
