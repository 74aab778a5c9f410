// A stand-in for a host environment with a shared database (window.claude),
// for the browser tests of the page inside such a host.

// Runs in the page before its scripts: a host whose database answers at once
// (or never, with cfg.slow), whose user may write unless cfg.readonly.
export function installHost(cfg) {
  const host = window.__host = { data: cfg.data || {}, listeners: {}, writes: [], saves: [], saveFail: null };
  const snap = col => {
    const docs = Object.entries(host.data[col] || {}).map(([id, v]) => ({ id, data: () => JSON.parse(JSON.stringify(v)) }));
    for (const fn of host.listeners[col] || []) fn({ docs, metadata: { fromCache: false } });
  };
  host.put = (col, id, val) => {
    host.data[col] = { ...(host.data[col] || {}) };
    if (val == null) delete host.data[col][id]; else host.data[col][id] = val;
    setTimeout(() => snap(col), 5);
  };
  const db = {
    collection: col => ({ onSnapshot(next) { (host.listeners[col] = host.listeners[col] || []).push(next); setTimeout(() => snap(col), 5); } }),
    doc: key => {
      const [col, id] = key.split('/');
      return {
        set: async v => { host.writes.push([key, v]); host.put(col, id, v); },
        delete: async () => { host.writes.push([key, null]); host.put(col, id, null); },
      };
    },
  };
  window.claude = {
    use: async svc => {
      if (svc === 'db') return cfg.slow ? new Promise(() => {}) : db;
      if (svc === 'user') return { can: async () => !cfg.readonly };
      if (svc === 'downloads') return { save: async f => { host.saves.push(f.filename); if (host.saveFail) throw Object.assign(new Error('x'), { code: host.saveFail }); } };
      throw new Error('no service');
    },
  };
}
