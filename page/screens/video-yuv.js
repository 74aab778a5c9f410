// The burned-in scoreboard laid straight into the camera's own picture. A
// camera frame is YUV (I420 or NV12); drawing it whole into an RGB canvas,
// reading the canvas back and handing the encoder RGB it must turn into YUV
// again cost a 720p frame far more than the 40 ms it has on a loaded laptop.
// Here only the pixels the overlay covers change: the overlay is drawn on a
// transparent canvas, and the boxes it is drawn in are blended into the YUV planes.
// Pure functions of typed arrays, no browser objects.

// Studio-range YUV of one RGB colour (BT.601, the cameras' usual matrix).
const toY = (r, g, b) => 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256;
const toU = (r, g, b) => 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256;
const toV = (r, g, b) => 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256;

// The RGBA image `ov` (unpremultiplied, as getImageData gives it) of the box
// [bx, by, bw, bh] (even edges) turned into what blending needs: luma and
// cover per pixel, and per 2 × 2 block the block's mean cover and its
// cover-weighted chroma. Done when the overlay changes, not every frame.
export function overlayPlanes(ov, box) {
  const [, , bw, bh] = box;
  const n = bw * bh, cw = bw >> 1, c = cw * (bh >> 1);
  const p = { box, a: new Float32Array(n), y: new Float32Array(n), ca: new Float32Array(c), cu: new Float32Array(c), cv: new Float32Array(c) };
  for (let y = 0; y < bh; y++) {
    for (let x = 0; x < bw; x++) {
      const i = y * bw + x, o = i * 4, a = ov[o + 3];
      if (!a) continue;
      const r = ov[o], g = ov[o + 1], b = ov[o + 2], f = a / 255, k = (y >> 1) * cw + (x >> 1);
      p.a[i] = f; p.y[i] = toY(r, g, b);
      p.ca[k] += f / 4; p.cu[k] += f * toU(r, g, b) / 4; p.cv[k] += f * toV(r, g, b) / 4;
    }
  }
  return p;
}

// Blends prepared overlay planes over a frame's planes in `buf`.
// format 'I420': layout [Y, U, V]; 'NV12': [Y, UV interleaved]. Each layout
// entry is {offset, stride} as VideoFrame.copyTo returns it.
export function blendPlanes(buf, format, layout, p) {
  const [bx, by, bw, bh] = p.box, ly = layout[0], cw = bw >> 1;
  for (let y = 0; y < bh; y++) {
    const row = ly.offset + (by + y) * ly.stride + bx, pr = y * bw;
    for (let x = 0; x < bw; x++) {
      const f = p.a[pr + x];
      if (f) buf[row + x] = Math.round(buf[row + x] + f * (p.y[pr + x] - buf[row + x]));
    }
  }
  const nv = format === 'NV12', lu = layout[1], lv = nv ? layout[1] : layout[2];
  for (let y = 0; y < bh >> 1; y++) {
    const cy = (by >> 1) + y;
    for (let x = 0; x < cw; x++) {
      const k = y * cw + x, ca = p.ca[k];
      if (!ca) continue;
      const cx = (bx >> 1) + x;
      const ui = nv ? lu.offset + cy * lu.stride + 2 * cx : lu.offset + cy * lu.stride + cx;
      const vi = nv ? ui + 1 : lv.offset + cy * lv.stride + cx;
      // the four pixels' cover averaged over the one chroma sample they share
      buf[ui] = Math.round(buf[ui] * (1 - ca) + p.cu[k]);
      buf[vi] = Math.round(buf[vi] * (1 - ca) + p.cv[k]);
    }
  }
}

// Both in one step: the RGBA image of a box blended over a frame.
export const blendBox = (buf, format, layout, ov, box) => blendPlanes(buf, format, layout, overlayPlanes(ov, box));

export const YUV_FORMATS = ['I420', 'NV12'];
