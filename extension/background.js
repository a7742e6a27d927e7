// Pennloft Clipper's background script (a service worker in Chromium, an event page in
// Firefox): clips a tab through the native host plclipper-host, answers the popup, and runs the
// context-menu entries. Clipping starts only from the user: the popup, a context-menu click, or
// whoever holds this worker (a test harness) calling self.clipTab. No page can reach it: the
// only message listener takes messages from the extension's own pages.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;

const HOST = 'com.pennloft.clipper';
// A message to the host may be 64 MiB of UTF-8 JSON: a clip larger than MAX_MESSAGE bytes goes
// in parts of PART characters of its JSON text (at most 6 bytes each once escaped again).
const MAX_MESSAGE = 48 * 1024 * 1024;
const PART = 8 * 1024 * 1024;
const MAX_IMAGE = 25 * 1024 * 1024;
const MAX_IMAGES = 250;
const PARALLEL_FETCHES = 6;
// Types the note store takes; other images are converted to PNG.
const STORED_TYPES = new Set(['image/gif', 'image/jpeg', 'image/png']);
const MODES = new Set(['page', 'selection', 'article']);
// Firefox hands an injected function's result over as a structured clone, and copies a long
// string from the page's process to this one far more slowly than a Blob of the same text
// (about 2 MB: a few hundred milliseconds against a few tens). Chromium takes JSON-like results
// only, so there the HTML stays a string.
const HTML_AS_BLOB = typeof api.runtime.getBrowserInfo === 'function';

const HOST_MISSING =
  'The Pennloft Clipper host is not installed for this browser. Run "plclip install-browser", ' +
  'then restart the browser.';

let nextId = 1;

// One connection to the host, opened before the page is read so that the host starts meanwhile:
// messages go out as soon as they are ready and answers come back by id. An id that gets no
// answer (the host ended, or nothing came within timeoutMs of asking, after which the host is
// stopped) gets an error answer.
class HostPort {
  constructor() {
    this.answers = new Map();
    this.waiting = new Map();
    this.closed = false;
    try {
      this.port = api.runtime.connectNative(HOST);
    } catch {
      this.closed = true;
      this.failure = null;
      return;
    }
    this.port.onMessage.addListener((answer) => {
      if (!answer || typeof answer !== 'object') return;
      // An answer without an id refuses the framing itself: it stands for every message.
      if (answer.id === null || answer.id === undefined) this.failAll(() => answer);
      else this.settle(answer.id, answer);
    });
    this.port.onDisconnect.addListener((p) => {
      const error = p?.error?.message ?? api.runtime.lastError?.message;
      this.closed = true;
      this.failure = error && !/not found|no such native application/i.test(error) ? error : null;
      this.failAll((id) => this.lost(id));
    });
  }

  // The answer for an id the host never answered.
  lost(id) {
    if (this.failure) return { id, ok: false, error: 'host-failed', message: this.failure };
    return { id, ok: false, error: 'host-missing', message: HOST_MISSING };
  }

  settle(id, answer) {
    if (this.answers.has(id)) return;
    this.answers.set(id, answer);
    this.waiting.get(id)?.(answer);
    this.waiting.delete(id);
  }

  failAll(answerFor) {
    for (const id of [...this.waiting.keys()]) this.settle(id, answerFor(id));
  }

  // Sends a message (in parts when it is too large for one); false once the host is gone.
  post(message) {
    if (this.closed) return false;
    try {
      for (const piece of pieces(message)) this.port.postMessage(piece);
      return true;
    } catch {
      return false;
    }
  }

  // The host's answer to the message with this id, or an error answer.
  answer(id, timeoutMs = 120000) {
    if (this.answers.has(id)) return Promise.resolve(this.answers.get(id));
    if (this.closed) return Promise.resolve(this.lost(id));
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.settle(id, { id, ok: false, error: 'service-error', message: 'Pennloft Clipper did not answer in time.' });
        this.close();
      }, timeoutMs);
      this.waiting.set(id, (answer) => {
        clearTimeout(timer);
        resolve(answer);
      });
    });
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.port.disconnect();
    this.failAll((id) => this.lost(id));
  }
}

// Sends the messages on one connection to the host and resolves to their answers, in order.
async function hostExchange(messages, timeoutMs = 120000) {
  const host = new HostPort();
  for (const message of messages) host.post(message);
  const answers = await Promise.all(messages.map((m) => host.answer(m.id, timeoutMs)));
  host.close();
  return answers;
}

// At least the length of the value's JSON in UTF-8 (a UTF-16 unit takes at most six bytes once
// escaped), without writing it.
function jsonBound(value) {
  if (typeof value === 'string') return value.length * 6 + 2;
  if (Array.isArray(value)) return value.reduce((sum, item) => sum + jsonBound(item) + 1, 2);
  if (value && typeof value === 'object') {
    return Object.entries(value).reduce((sum, [key, item]) => sum + jsonBound(key) + jsonBound(item) + 2, 2);
  }
  return 32;
}

// The message itself, or its JSON text cut into parts that the host joins again.
function pieces(message) {
  if (jsonBound(message) <= MAX_MESSAGE) return [message];
  const text = JSON.stringify(message);
  if (text.length * 3 <= MAX_MESSAGE || new TextEncoder().encode(text).length <= MAX_MESSAGE) return [message];
  const parts = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(at + PART, text.length);
    // Never split a surrogate pair: each part must be a valid string on its own.
    const code = text.charCodeAt(end - 1);
    if (end < text.length && code >= 0xd800 && code <= 0xdbff) end -= 1;
    parts.push(text.slice(at, end));
    at = end;
  }
  return parts.map((data, index) => ({ type: 'part', id: message.id, index, count: parts.length, data }));
}

// Runs in the page's isolated world: the clipped part of the page as HTML with absolute link and
// image addresses, without scripts, event handlers, frames, form controls or hidden elements,
// and the addresses of its images. Reads the page; listens to nothing the page sends. With
// asBlob the HTML comes as a Blob (see HTML_AS_BLOB).
function capturePage(mode, asBlob = false) {
  const SKIP = new Set([
    'script', 'noscript', 'style', 'template', 'iframe', 'frame', 'frameset', 'object', 'embed',
    'applet', 'link', 'meta', 'base', 'title', 'head', 'button', 'input', 'select', 'textarea',
    'dialog', 'canvas', 'svg', 'math', 'video', 'audio', 'source', 'track', 'portal', 'slot',
  ]);
  const VOID = new Set(['area', 'br', 'col', 'hr', 'img', 'wbr']);
  const DROP_ATTRIBUTES = new Set(['srcset', 'sizes', 'loading', 'decoding', 'fetchpriority', 'ping', 'formaction', 'action', 'nonce', 'integrity', 'crossorigin', 'contenteditable']);
  const URL_ATTRIBUTES = new Set(['href', 'src', 'cite', 'longdesc', 'background']);
  const SAFE_SCHEMES = new Set(['http:', 'https:', 'ftp:', 'mailto:', 'tel:', 'data:']);
  const base = document.baseURI;
  const images = new Set();

  const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  const escapeText = (s) => s.replace(/[&<>]/g, (c) => ENTITIES[c]);
  const escapeAttribute = (s) => s.replace(/[&<>"]/g, (c) => ENTITIES[c]);
  // The commonest link, a path from the site's root in characters the address parser keeps as
  // they are and without "." or ".." segments, resolves to the site's origin and the path as
  // written; every other address goes through the parser, and each is resolved once.
  const site = /^https?:\/\/[^/]+/.exec(base)?.[0] ?? null;
  const PLAIN_PATH = /^\/(?!\/)[A-Za-z0-9\-._~!$&()*+,;=:@/?#]*$/;
  const DOT_SEGMENT = /(?:^|\/)\.\.?(?:[/?#]|$)/;
  const resolved = new Map();
  const absolute = (raw) => {
    const value = raw.trim();
    if (site && PLAIN_PATH.test(value) && !DOT_SEGMENT.test(value)) return site + value;
    let url = resolved.get(value);
    if (url === undefined) {
      try {
        const parsed = new URL(value, base);
        url = SAFE_SCHEMES.has(parsed.protocol) ? parsed.href : null;
      } catch {
        url = null;
      }
      resolved.set(value, url);
    }
    return url;
  };
  // Most elements are shown: checkVisibility answers that in one call; the computed style is
  // asked only for the others (an element with display: contents has no box and is shown).
  const quickVisible = typeof Element.prototype.checkVisibility === 'function';
  const hidden = (element, live) => {
    if (element.hidden) return true;
    if (!live) return /display\s*:\s*none|visibility\s*:\s*hidden/i.test(element.getAttribute('style') ?? '');
    if (quickVisible && element.checkVisibility({ visibilityProperty: true })) return false;
    const style = getComputedStyle(element);
    return style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse';
  };

  // The HTML is written into one list of pieces, joined once at the end.
  const out = [];
  function serialize(node, range, live) {
    if (range && !range.intersectsNode(node)) return;
    const type = node.nodeType;
    if (type === Node.TEXT_NODE || type === Node.CDATA_SECTION_NODE) {
      let text = node.data;
      if (range) {
        const start = node === range.startContainer ? range.startOffset : 0;
        const end = node === range.endContainer ? range.endOffset : text.length;
        text = text.slice(start, end);
      }
      out.push(escapeText(text));
      return;
    }
    if (type === Node.DOCUMENT_FRAGMENT_NODE) {
      serializeChildren(node, range, live);
      return;
    }
    if (type !== Node.ELEMENT_NODE) return;
    const name = node.localName;
    if (SKIP.has(name) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml' || hidden(node, live)) return;
    let attributes = '';
    if (name === 'img') {
      const src = absolute((live && node.currentSrc) || node.getAttribute('src') || '');
      if (!src) return;
      images.add(src);
      attributes += ` src="${escapeAttribute(src)}"`;
    }
    // Most elements have no attributes; asking first spares walking an empty list.
    for (const attribute of node.hasAttributes() ? node.attributes : []) {
      const key = attribute.name.toLowerCase();
      // Event handlers and anything that loads or runs something stay behind.
      if (key.startsWith('on') || DROP_ATTRIBUTES.has(key) || !/^[a-z][a-z0-9_.:-]*$/.test(key)) continue;
      if (name === 'img' && key === 'src') continue;
      let value = attribute.value;
      if (URL_ATTRIBUTES.has(key)) {
        value = absolute(value);
        if (value === null || (key === 'href' && value.startsWith('data:'))) continue;
      }
      attributes += ` ${key}="${escapeAttribute(value)}"`;
    }
    out.push(`<${name}${attributes}>`);
    if (VOID.has(name)) return;
    serializeChildren(node, range, live);
    out.push(`</${name}>`);
  }

  function serializeChildren(node, range, live) {
    for (let child = node.firstChild; child; child = child.nextSibling) serialize(child, range, live);
  }

  let title = document.title;
  if (mode === 'selection') {
    const selection = getSelection();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
      return { error: 'nothing-selected', message: 'Nothing is selected on the page.' };
    }
    for (let i = 0; i < selection.rangeCount; i++) {
      const range = selection.getRangeAt(i);
      let root = range.commonAncestorContainer;
      if (root.nodeType !== Node.ELEMENT_NODE) root = root.parentNode;
      if (root === document.body || root === document.documentElement) serializeChildren(document.body, range, true);
      else serialize(root, range, true);
    }
  } else if (mode === 'article') {
    if (typeof Readability !== 'function') return { error: 'cannot-clip', message: 'The article reader is missing.' };
    const article = new Readability(document.cloneNode(true)).parse();
    if (!article || !article.content) {
      return { error: 'no-article', message: 'No article was found on this page.' };
    }
    title = article.title || title;
    const parsed = new DOMParser().parseFromString(article.content, 'text/html');
    serializeChildren(parsed.body, null, false);
  } else {
    serializeChildren(document.body, null, true);
  }
  const html = `<html><head><title>${escapeText(title)}</title></head><body>${out.join('')}</body></html>`;
  return { title, url: location.href, html: asBlob ? new Blob([html], { type: 'text/html' }) : html, images: Array.from(images) };
}

// The addresses of the images of the part of the page that is to be clipped, read quickly
// before the page is serialised so that fetching and sending them runs meanwhile. A guess:
// capturePage's list decides what is in the clip; an image only this list names is fetched and
// sent, and the host leaves it out.
function listImages(mode) {
  const urls = new Set();
  const selection = mode === 'selection' ? getSelection() : null;
  const ranges = selection ? Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i)) : null;
  for (const image of document.images) {
    if (urls.size >= 250) break;
    if (ranges && !ranges.some((range) => range.intersectsNode(image))) continue;
    try {
      const url = new URL((image.currentSrc || image.getAttribute('src') || '').trim(), document.baseURI);
      if (['http:', 'https:', 'data:'].includes(url.protocol)) urls.add(url.href);
    } catch {
      // not an address
    }
  }
  return Array.from(urls);
}

const toBase64 =
  typeof Uint8Array.prototype.toBase64 === 'function'
    ? (bytes) => bytes.toBase64()
    : (bytes) => {
        let text = '';
        for (let at = 0; at < bytes.length; at += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
        }
        return btoa(text);
      };

// Fetches one image with the page's cookies where the browser allows; a type the store does not
// take is converted to PNG. Null when it cannot be had.
async function fetchImage(url) {
  try {
    const response = await fetch(url, { credentials: 'include', cache: 'force-cache' });
    if (!response.ok) return null;
    const type = (response.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
    if (STORED_TYPES.has(type)) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length === 0 || bytes.length > MAX_IMAGE) return null;
      return { url, mime: type, data: toBase64(bytes) };
    }
    let blob = await response.blob();
    let mime = blob.type.toLowerCase();
    if (!STORED_TYPES.has(mime)) {
      if (typeof createImageBitmap !== 'function' || typeof OffscreenCanvas !== 'function') return null;
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      blob = await canvas.convertToBlob({ type: 'image/png' });
      mime = 'image/png';
    }
    if (blob.size === 0 || blob.size > MAX_IMAGE) return null;
    return { url, mime, data: toBase64(new Uint8Array(await blob.arrayBuffer())) };
  } catch {
    return null;
  }
}

// Image fetches by address, at most PARALLEL_FETCHES at a time, each started once.
class ImageFetches {
  constructor() {
    this.started = new Map();
    this.queue = [];
    this.running = 0;
  }

  // Starts fetching the addresses not asked for yet.
  want(urls) {
    for (const url of urls) {
      if (this.started.has(url)) continue;
      this.started.set(url, new Promise((resolve) => this.queue.push({ url, resolve })));
    }
    this.pump();
  }

  pump() {
    while (this.running < PARALLEL_FETCHES && this.queue.length) {
      const { url, resolve } = this.queue.shift();
      this.running += 1;
      fetchImage(url).then((resource) => {
        this.running -= 1;
        resolve(resource);
        this.pump();
      });
    }
  }

  // The image at the address (null when it cannot be had), taken out: asked again, it is
  // fetched again.
  async take(url) {
    if (!this.started.has(url)) this.want([url]);
    const resource = await this.started.get(url);
    this.started.delete(url);
    return resource;
  }

  // Fetches nobody waits for any more are not started.
  stop() {
    for (const { resolve } of this.queue) resolve(null);
    this.queue = [];
  }
}

// Serialises the part of the tab to clip in the page; {error, message} when it cannot be had.
async function capture(tabId, mode) {
  try {
    if (mode === 'article') {
      await api.scripting.executeScript({ target: { tabId }, files: ['vendor/Readability.js'] });
    }
    const [result] = await api.scripting.executeScript({ target: { tabId }, func: capturePage, args: [mode, HTML_AS_BLOB] });
    const captured = result?.result;
    if (captured && !captured.error) {
      if (typeof captured.html?.text === 'function') captured.html = await captured.html.text();
      if (typeof captured.html === 'string') return captured;
    }
    return { error: captured?.error ?? 'cannot-clip', message: captured?.message ?? 'This page cannot be clipped.' };
  } catch (error) {
    return { error: 'cannot-clip', message: `This page cannot be clipped: ${error.message}` };
  }
}

// Clips the tab: mode "page", "selection" or "article"; options {tag, title, tags, notebook}, all
// optional (tag 0, the default, lets the service ask in its New Clip dialog; any other tag adds
// the note at once, into the notebook and with the tags given). Resolves to the host's answer,
// or to an answer of the same form ({ok:false, error, message}) when the clip never got there.
//
// The work overlaps: the host starts while the page is read; the images a first look at the page
// finds are fetched and go to the host, each as a message of its own as soon as it is there,
// while the page is serialised, so that the browser passes them on and the host decodes them
// meanwhile. The clip comes last: it names the images that are in it, in its order (the host
// leaves out the others), and carries no resources itself.
async function clipTab(tabId, mode = 'page', options = {}) {
  const started = performance.now();
  if (!MODES.has(mode)) return { ok: false, error: 'bad-request', message: `Unknown clip mode "${mode}".` };
  const tag = Number.isInteger(options.tag) && options.tag >= 0 && options.tag <= 0xffffffff ? options.tag : 0;
  const id = nextId++;
  const host = new HostPort();
  const images = new ImageFetches();
  // Addresses whose image was taken from the fetches, and those of them the host has.
  const taken = new Set();
  const sent = new Set();
  let finished = false;
  // Sends the images at these addresses in this order, each once, after those asked for before.
  let sending = Promise.resolve();
  const send = (urls) => {
    sending = sending.then(async () => {
      for (const url of urls) {
        if (taken.has(url)) continue;
        taken.add(url);
        const resource = await images.take(url);
        if (resource && host.post({ type: 'resource', id, ...resource })) sent.add(url);
      }
    });
    return sending;
  };
  try {
    // Both scripts are asked for at once: the page runs them in turn, and the first one's answer
    // comes back while the second one runs.
    const scanned = api.scripting.executeScript({ target: { tabId }, func: listImages, args: [mode] }).then(
      (results) => {
        const scan = results?.[0];
        if (finished || !Array.isArray(scan?.result)) return;
        const guess = scan.result.filter((url) => typeof url === 'string').slice(0, MAX_IMAGES);
        images.want(guess);
        send(guess);
      },
      () => {}, // the capture says why the page cannot be clipped
    );
    const captured = await capture(tabId, mode);
    if (captured.error) return { ok: false, error: captured.error, message: captured.message };
    const capturedAt = performance.now();
    await scanned;
    const wanted = captured.images.slice(0, MAX_IMAGES);
    // Those already taken went to the host (or could not be had); asked again, they would be
    // fetched again.
    images.want(wanted.filter((url) => !taken.has(url)));
    await send(wanted);
    images.stop();
    const fetchedAt = performance.now();
    const inClip = wanted.filter((url) => sent.has(url));
    const message = {
      type: 'clip',
      id,
      title: typeof options.title === 'string' && options.title.trim() ? options.title : captured.title,
      url: captured.url,
      html: captured.html,
      tag,
      images: inClip,
    };
    if (tag !== 0) {
      if (typeof options.notebook === 'string' && /^\d+$/.test(options.notebook)) message.notebook = options.notebook;
      if (Array.isArray(options.tags)) message.tags = options.tags.filter((t) => typeof t === 'string' && t.trim()).map((t) => t.trim());
    }
    host.post(message);
    const answer = await host.answer(id);
    const done = performance.now();
    return {
      ...answer,
      images: inClip.length,
      timing: {
        capture: Math.round(capturedAt - started),
        fetch: Math.round(fetchedAt - started),
        host: Math.round(done - fetchedAt),
        total: Math.round(done - started),
      },
    };
  } finally {
    finished = true;
    images.stop();
    host.close();
  }
}

// The service's tags and personal notebooks, for the popup.
async function lists() {
  const [tags, notebooks] = await hostExchange(
    [
      { type: 'tags', id: nextId++ },
      { type: 'notebooks', id: nextId++ },
    ],
    30000,
  );
  return { tags, notebooks };
}

self.clipTab = clipTab;
self.clipperLists = lists;

// The answer as one line for a notification.
function describe(answer) {
  if (answer.ok) {
    return answer.status === 'added' ? 'The note was added to Pennloft.' : 'The clip was handed to Pennloft Clipper.';
  }
  return answer.message || 'The clip failed.';
}

function notify(answer) {
  if (!api.notifications) return;
  api.notifications.create({
    type: 'basic',
    iconUrl: api.runtime.getURL('icons/icon-128.png'),
    title: answer.ok ? 'Clipped' : 'Not clipped',
    message: describe(answer),
  });
}

const MENU = [
  { id: 'clip-page', title: 'Clip page to Pennloft', contexts: ['page', 'link', 'image'], mode: 'page' },
  { id: 'clip-selection', title: 'Clip selection to Pennloft', contexts: ['selection'], mode: 'selection' },
  { id: 'clip-article', title: 'Clip article to Pennloft', contexts: ['page'], mode: 'article' },
];

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.removeAll(() => {
    for (const { id, title, contexts } of MENU) api.contextMenus.create({ id, title, contexts });
  });
});

api.contextMenus.onClicked.addListener(async (info, tab) => {
  const entry = MENU.find((m) => m.id === info.menuItemId);
  if (!entry || !tab?.id) return;
  const { addNow = false, notebook = '' } = await api.storage.local.get(['addNow', 'notebook']);
  notify(await clipTab(tab.id, entry.mode, { tag: addNow ? 1 : 0, notebook }));
});

// Only the extension's own pages (the popup) may ask for anything: messages from content scripts
// carry the web page's address and are ignored, and pages cannot send here at all.
api.runtime.onMessage.addListener((request, sender, sendResponse) => {
  const ownPage = sender.id === api.runtime.id && (sender.url ?? '').startsWith(api.runtime.getURL(''));
  if (!ownPage || !request || typeof request !== 'object') return false;
  if (request.type === 'clip' && Number.isInteger(request.tabId)) {
    clipTab(request.tabId, request.mode, request.options ?? {}).then(sendResponse);
    return true;
  }
  if (request.type === 'lists') {
    lists().then(sendResponse);
    return true;
  }
  return false;
});
