// The overlay blended into a camera frame's YUV planes: the colours that
// come out in I420 and NV12, against the same overlay put through the plain
// RGB → YUV formula.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { blendBox } from '../video-yuv.js';

// An RGBA image W × H with the given pixels set: [[x, y, r, g, b, a], …].
function rgba(W, H, px) {
  const d = new Uint8ClampedArray(W * H * 4);
  for (const [x, y, r, g, b, a] of px) d.set([r, g, b, a], (y * W + x) * 4);
  return d;
}

// A flat grey camera frame W × H (Y 100, U 120, V 140) in either layout.
function frame(format, W, H) {
  const ySize = W * H, c = W / 2 * H / 2;
  const buf = new Uint8Array(ySize + 2 * c).fill(100, 0, ySize);
  if (format === 'I420') { buf.fill(120, ySize, ySize + c); buf.fill(140, ySize + c); return { buf, layout: [{ offset: 0, stride: W }, { offset: ySize, stride: W / 2 }, { offset: ySize + c, stride: W / 2 }] }; }
  for (let k = ySize; k < buf.length; k += 2) { buf[k] = 120; buf[k + 1] = 140; }
  return { buf, layout: [{ offset: 0, stride: W }, { offset: ySize, stride: W }] };
}

test('blend: opaque red and half-covered white over grey, the rest of the frame untouched (I420 and NV12)', () => {
  const W = 8, H = 4;
  // a 2 × 2 block of opaque red at (2, 0), one half-covered white pixel at (4, 2)
  const ov = rgba(W, H, [[2, 0, 255, 0, 0, 255], [3, 0, 255, 0, 0, 255], [2, 1, 255, 0, 0, 255], [3, 1, 255, 0, 0, 255], [4, 2, 255, 255, 255, 128]]);
  const box = [2, 0, 4, 4];
  const crop = new Uint8ClampedArray(box[2] * box[3] * 4);
  for (let y = 0; y < box[3]; y++) crop.set(ov.subarray(((box[1] + y) * W + box[0]) * 4, ((box[1] + y) * W + box[0] + box[2]) * 4), y * box[2] * 4);
  for (const format of ['I420', 'NV12']) {
    const { buf, layout } = frame(format, W, H);
    blendBox(buf, format, layout, crop, box);
    const Y = (x, y) => buf[y * W + x];
    const UV = (cx, cy) => (format === 'I420'
      ? [buf[layout[1].offset + cy * 4 + cx], buf[layout[2].offset + cy * 4 + cx]]
      : [buf[layout[1].offset + cy * W + 2 * cx], buf[layout[1].offset + cy * W + 2 * cx + 1]]);
    assert.deepEqual([Y(2, 0), Y(3, 1), ...UV(1, 0)], [81, 81, 90, 240], format + ': red as BT.601 studio range has it');
    assert.equal(Y(4, 2), Math.round(100 + 128 / 255 * (235 - 100)), format + ': white at half cover');
    // one pixel of four at half cover: an eighth of the way to white's neutral chroma
    assert.deepEqual(UV(2, 1), [Math.round(120 + (128 - 120) * 128 / 255 / 4), Math.round(140 + (128 - 140) * 128 / 255 / 4)], format);
    assert.deepEqual([Y(0, 0), Y(5, 2), Y(7, 3), ...UV(0, 0), ...UV(3, 1)], [100, 100, 100, 120, 140, 120, 140], format + ': untouched');
  }
});
