// What a device without access sees, and the main computer's PIN: setting it
// on the main computer, and taking the main role over with it on another one.
import { html } from './html.js';
import { state, eff, clone } from '../data/state.js';
import { store, applyDoc } from '../data/store.js';
import { access, screenLabel, pinHash } from '../data/access.js';
import { toast, formValues, renderNow, setWaitingView } from './shell.js';
import { deviceName } from '../data/device.js';

export function waitingView() {
  const g = state.grants[access.id];
  const revoked = !!(g && g.revoked);
  const want = access.want;
  return html`<div class="card narrow waiting">
<h2>${revoked ? 'Доступ закрыт' : 'Устройство ждёт доступа'}</h2>
<p>${revoked ? 'Главный компьютер отключил это устройство. Если это ошибка, попросите выдать доступ снова.' : 'На главном компьютере откройте «Подключение устройств» и выдайте доступ устройству с кодом:'}</p>
<div class="code">${access.code}</div>
${deviceName(g) ? html`<p class="dev-name">Это устройство: <b>${deviceName(g)}</b></p>` : ''}
${want ? html`<p class="muted">Устройство просит: ${screenLabel(want) || want}</p>` : ''}
<details class="admin-take"><summary>Это главный компьютер</summary>
<form data-submit="becomeAdmin" class="row" autocomplete="off">
<label>PIN главного компьютера <input type="password" name="pin" inputmode="numeric" autocomplete="off" required></label>
<button class="btn pri">Войти как главный</button>
</form></details>
</div>`;
}
setWaitingView(waitingView);

const BECAME = 'Этот компьютер стал главным';

export const submit = {
  setPin(form) {
    const pin = String(formValues(form).pin || '');
    if (pin.length < 4) { toast('PIN должен быть не короче 4 цифр'); return; }
    store().set('meta', 'settings', { ...clone(eff()), adminPin: pinHash(pin) });
    form.reset();
    toast('PIN сохранён');
    renderNow();
  },

  async becomeAdmin(form) {
    const pin = String(formValues(form).pin || '');
    const s = state.settings;
    if (!s || !s.adminPin) { toast('PIN ещё не задан на главном компьютере'); return; }
    const st = store();
    const hash = pinHash(pin);
    if (st.mode === 'hall') {
      // the hall server keeps the PIN and decides; the page never sees it
      try {
        await st.request('POST', '/api/admin', JSON.stringify({ pin: hash }), 10000);
      } catch { toast('Неверный PIN'); return; }
      applyDoc('meta', 'settings', { ...state.settings, adminId: access.id });
      toast(BECAME);
      renderNow();
      return;
    }
    if (hash !== s.adminPin) { toast('Неверный PIN'); return; }
    const next = { ...clone(state.settings), adminId: access.id };
    // main in memory first: the write guard refuses settings from a device without a grant
    applyDoc('meta', 'settings', next);
    st.set('meta', 'settings', next);
    toast(BECAME);
    renderNow();
  },
};

