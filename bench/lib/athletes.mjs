// Runs in the page: 2000 athletes of the sambo age groups with seeded random
// years, genders and weights, written through the shell's batch runner.
export function fill2000() {
  const { state } = window.__judo;
  const JE = window.JE;
  const year = new Date().getFullYear();
  const s = { ...state.settings, ages: JE.DEFAULT_SETTINGS(year, 'zeved').ages };
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const items = [{ col: 'meta', id: 'settings', val: s }];
  for (let i = 0; i < 2000; i++) {
    const by = year - 7 - Math.floor(rnd() * 20), g = rnd() < 0.65 ? 'm' : 'f', kg = Math.round((22 + rnd() * 70) * 10) / 10;
    const age = JE.ageGroupFor(s, by, year), cat = age ? JE.weightFor(s, age, g, kg) : null;
    items.push({ col: 'athletes', id: 'b' + i, val: { id: 'b' + i, name: 'Спортсмен ' + i, by, dob: by + '-05-01', g, club: 'Клуб ' + (i % 40), kg, age, cat, status: cat ? 'ok' : 'reg' } });
  }
  return window.__judo.shell.runBatch(items);
}
