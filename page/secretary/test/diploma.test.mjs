import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dipLayout, withField, dipValues, fieldText, dipOrder, dragTo, diplomaDoc, SAMPLE } from '../diploma.js';

test('layout: defaults overlaid with stored properties; font sizes clamped; sheet by orientation', () => {
  let s = { diploma: { fields: { name: { x: 50, bold: false } }, orient: 'land', font: 'comic', dx: 1.5 } };
  const L = dipLayout(s);
  const name = L.fields.find(f => f.k === 'name');
  assert.deepEqual([name.x, name.y, name.size, name.bold, name.align], [50, 138, 28, false, 'c']);
  assert.deepEqual([L.w, L.h, L.font, L.rev, L.dx, L.dy], [297, 210, 'times', true, 1.5, 0]);
  s = { diploma: withField(s, 'name', { size: 200 }) };
  assert.equal(dipLayout(s).fields.find(f => f.k === 'name').size, 120);
  s = { diploma: withField(s, 'name', { size: 2 }) };
  assert.equal(dipLayout(s).fields.find(f => f.k === 'name').size, 4);
  assert.equal(dipLayout(s).fields.find(f => f.k === 'name').x, 50, 'other properties kept');
  assert.equal(dipLayout({ diploma: { rev: false } }).rev, false);
});

test('values and printed texts: capitals only for place and name, an empty coach prints nothing', () => {
  const s = { name: 'Кубок', date: '2026-03-05', place: 'Зал', address: 'г. Тверь' };
  const cat = { title: 'Игра «Перевёртыши»: 2018–2019 г.р., М, до 30 кг', stage: 's2' };
  const v = dipValues(s, cat, { id: 'a', place: 3 }, { a: { name: 'Петров Пётр', club: 'СШ 1', coach: '' } });
  assert.deepEqual([v.age, v.weight, v.place, v.team, v.city, v.date], ['2018–2019 г.р.', 'до 30 кг', 3, 'СШ 1', 'Зал, г. Тверь', '05.03.2026']);
  const L = dipLayout({ diploma: { upper: true, fields: { coach: { on: true } } } });
  const f = k => L.fields.find(x => x.k === k);
  assert.equal(fieldText(f('place'), { place: 1 }, true), '1 МЕСТО');
  assert.equal(fieldText(f('name'), v, true), 'ПЕТРОВ ПЁТР');
  assert.equal(fieldText(f('weight'), v, true), 'весовая категория до 30 кг');
  assert.equal(fieldText(f('coach'), v, true), '');
  assert.equal(dipValues(s, null, null).name, SAMPLE.name);
  const doc = diplomaDoc(L, [v], null);
  assert.doesNotMatch(doc, /Тренер:/);
  assert.match(doc, /<style id="docfont">/);
  assert.doesNotMatch(doc, /window\.print/);
});

test('ceremony order with two bronzes, ticks, and the drag threshold', () => {
  const rows = [{ id: 'g', place: 1 }, { id: 'b2', place: 3 }, { id: 's', place: 2 }, { id: 'b1', place: 3 }, { id: 'f', place: 5 }];
  assert.deepEqual(dipOrder(rows, {}, true).map(r => r.id), ['b1', 'b2', 's', 'g']);
  assert.deepEqual(dipOrder(rows, {}, false).map(r => r.id), ['g', 's', 'b2', 'b1']);
  assert.deepEqual(dipOrder(rows, { s: false, f: true }, false).map(r => r.id), ['g', 'b2', 'b1', 'f']);
  const f = { x: 105, y: 138 };
  assert.equal(dragTo(f, 0.2 * 2.6, 0, 2.6), null, '0.2 mm at scale 2.6 only selects');
  assert.equal(dragTo(f, 1, 1, 2.6), null);
  assert.deepEqual(dragTo(f, 26, -13, 2.6), { x: 115, y: 133 });
  assert.deepEqual(dragTo(f, 3.4, 0, 2.6), { x: 106.5, y: 138 });
});
