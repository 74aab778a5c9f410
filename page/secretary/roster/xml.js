// XML parts of zipped spreadsheets (XLSX and OpenDocument), read with the
// browser's DOMParser; tests pass another parser in.

function browserXml(text) {
  return new DOMParser().parseFromString(text, 'application/xml');
}

// Elements by local name, whatever prefix the writer gave the namespace.
export const all = (node, name) => Array.from(node.getElementsByTagNameNS('*', name));
export const kids = (node, name) => Array.from(node.childNodes).filter(c => c.nodeType === 1 && c.localName === name);

// Returns xml(path, required) -> Promise<Document | null> over an open zip:
// null for a missing optional part, an error for a missing required one or
// for text that does not parse.
export function partReader(zip, parseXml = browserXml) {
  return async (path, required) => {
    const text = await zip.text(path);
    if (text == null) { if (required) throw new Error('missing ' + path); return null; }
    const doc = parseXml(text);
    if (!doc || !doc.documentElement || all(doc, 'parsererror').length) throw new Error('bad XML in ' + path);
    return doc;
  };
}
