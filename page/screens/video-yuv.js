// The burned-in scoreboard laid straight into the camera's own picture. A
// camera frame is YUV (I420 or NV12); drawing it whole into an RGB canvas,
// reading the canvas back and handing the encoder RGB it must turn into YUV
// again cost a 720p frame far more than the 40 ms it has on a loaded laptop.
// Here only the pixels the overlay covers change: the overlay is drawn on a
// transparent canvas, and its covered box is blended into the YUV planes.
// Pure functions of typed arrays, no browser objects.

// The box [x, y, w, h] of every pixel with some cover (alpha > 0) in an RGBA
// image of W × H, widened by `pad` and to even edges (a chroma sample covers
// 2 × 2 pixels), or null when nothing is drawn.
export function coverBox(rgba, W, H, pad = 0) {
  let x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (let y = 0; y < H; y++) {
    const row = y * W * 4;
    for (let x = 0; x < W; x++) {
      if (!rgba[row + x * 4 + 3]) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      y1 = y;
    }
  }
  if (x1 < 0) return null;
  x0 = Math.max(0, x0 - pad) & ~1; y0 = Math.max(0, y0 - pad) & ~1;
  x1 = Math.min(W, x1 + 1 + pad); y1 = Math.min(H, y1 + 1 + pad);
  x1 += x1 & 1; y1 += y1 & 1;
  return [x0, y0, Math.min(W, x1) - x0, Math.min(H, y1) - y0];
}

// Studio-range YUV of one RGB colour (BT.601, the cameras' usual matrix).
const toY = (r, g, b) => 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256;
const toU = (r, g, b) => 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256;
const toV = (r, g, b) => 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256;

// Blends the RGBA image `ov` (unpremultiplied, as getImageData gives it) of
// the box [bx, by, bw, bh] (even edges) over a frame's planes in `buf`.
// format 'I420': layout [Y, U, V]; 'NV12': [Y, UV interleaved]. Each layout
// entry is {offset, stride} as VideoFrame.copyTo returns it.
export function blendBox(buf, format, layout, ov, [bx, by, bw, bh]) {
  const [ly] = layout;
  for (let y = 0; y < bh; y += 2) {
    for (let x = 0; x < bw; x += 2) {
      let sa = 0, su = 0, sv = 0;
      for (let k = 0; k < 4; k++) {
        const px = x + (k & 1), py = y + (k >> 1);
        const o = (py * bw + px) * 4, a = ov[o + 3];
        if (!a) continue;
        const r = ov[o], g = ov[o + 1], b = ov[o + 2], f = a / 255;
        const yi = ly.offset + (by + py) * ly.stride + bx + px;
        buf[yi] = Math.round(buf[yi] + f * (toY(r, g, b) - buf[yi]));
        sa += f; su += f * toU(r, g, b); sv += f * toV(r, g, b);
      }
      if (!sa) continue;
      const cx = (bx + x) >> 1, cy = (by + y) >> 1;
      let ui, vi;
      if (format === 'NV12') { ui = layout[1].offset + cy * layout[1].stride + 2 * cx; vi = ui + 1; } else {
        ui = layout[1].offset + cy * layout[1].stride + cx;
        vi = layout[2].offset + cy * layout[2].stride + cx;
      }
      // the four pixels' cover averaged over the one chroma sample they share
      buf[ui] = Math.round(buf[ui] * (1 - sa / 4) + su / 4);
      buf[vi] = Math.round(buf[vi] * (1 - sa / 4) + sv / 4);
    }
  }
}

export const YUV_FORMATS = ['I420', 'NV12'];
