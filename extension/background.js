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

const HOST_MISSING =
  'The Pennloft Clipper host is not installed for this browser. Run "plclip install-browser", ' +
  'then restart the browser.';

let nextId = 1;

// Sends the messages on one connection to the host and resolves to their answers, in order.
// A message that gets no answer (the host ended, or nothing came within timeoutMs, after which
// the host is stopped) resolves to an error answer.
function hostExchange(messages, timeoutMs = 120000) {
  return new Promise((resolve) => {
    let port;
    try {
      port = api.runtime.connectNative(HOST);
    } catch (error) {
      resolve(messages.map((m) => ({ id: m.id, ok: false, error: 'host-missing', message: HOST_MISSING })));
      return;
    }
    const answers = new Map();
    const timer = setTimeout(() => {
      for (const m of messages) {
        if (!answers.has(m.id)) {
          answers.set(m.id, { id: m.id, ok: false, error: 'service-error', message: 'Pennloft Clipper did not answer in time.' });
        }
      }
      port.disconnect();
      finish();
    }, timeoutMs);
    const finish = () => {
      clearTimeout(timer);
      resolve(
        messages.map(
          (m) =>
            answers.get(m.id) ?? {
              id: m.id,
              ok: false,
              error: 'host-missing',
              message: HOST_MISSING,
            },
        ),
      );
    };
    port.onMessage.addListener((answer) => {
      if (answer && typeof answer === 'object') {
        // An answer without an id refuses the framing itself: it stands for every message.
        if (answer.id === null || answer.id === undefined) {
          for (const m of messages) if (!answers.has(m.id)) answers.set(m.id, answer);
        } else {
          answers.set(answer.id, answer);
        }
      }
      if (messages.every((m) => answers.has(m.id))) {
        port.disconnect();
        finish();
      }
    });
    port.onDisconnect.addListener((p) => {
      const error = p?.error?.message ?? api.runtime.lastError?.message;
      if (error && !/not found|no such native application/i.test(error)) {
        for (const m of messages) {
          if (!answers.has(m.id)) answers.set(m.id, { id: m.id, ok: false, error: 'host-failed', message: error });
        }
      }
      finish();
    });
    for (const message of messages) {
      for (const piece of pieces(message)) port.postMessage(piece);
    }
  });
}

// The message itself, or its JSON text cut into parts that the host joins again.
function pieces(message) {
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
// and the addresses of its images. Reads the page; listens to nothing the page sends.
function capturePage(mode) {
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
  const absolute = (value) => {
    try {
      const url = new URL(value.trim(), base);
      return SAFE_SCHEMES.has(url.protocol) ? url.href : null;
    } catch {
      return null;
    }
  };
  const hidden = (element, live) => {
    if (element.hidden) return true;
    if (!live) return /display\s*:\s*none|visibility\s*:\s*hidden/i.test(element.getAttribute('style') ?? '');
    const style = getComputedStyle(element);
    return style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse';
  };

  function serialize(node, range, live) {
    if (range && !range.intersectsNode(node)) return '';
    if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
      let text = node.data;
      if (range) {
        const start = node === range.startContainer ? range.startOffset : 0;
        const end = node === range.endContainer ? range.endOffset : text.length;
        text = text.slice(start, end);
      }
      return escapeText(text);
    }
    if (node.nodeType === Node.DOCUMENT_FRAGMENT_NODE) return serializeChildren(node, range, live);
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const name = node.localName;
    if (SKIP.has(name) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml' || hidden(node, live)) return '';
    let attributes = '';
    if (name === 'img') {
      const src = absolute((live && node.currentSrc) || node.getAttribute('src') || '');
      if (!src) return '';
      images.add(src);
      attributes += ` src="${escapeAttribute(src)}"`;
    }
    for (const attribute of node.attributes) {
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
    if (VOID.has(name)) return `<${name}${attributes}>`;
    return `<${name}${attributes}>${serializeChildren(node, range, live)}</${name}>`;
  }

  function serializeChildren(node, range, live) {
    let out = '';
    for (let child = node.firstChild; child; child = child.nextSibling) out += serialize(child, range, live);
    return out;
  }

  let title = document.title;
  let body = '';
  if (mode === 'selection') {
    const selection = getSelection();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
      return { error: 'nothing-selected', message: 'Nothing is selected on the page.' };
    }
    for (let i = 0; i < selection.rangeCount; i++) {
      const range = selection.getRangeAt(i);
      let root = range.commonAncestorContainer;
      if (root.nodeType !== Node.ELEMENT_NODE) root = root.parentNode;
      body += root === document.body || root === document.documentElement
        ? serializeChildren(document.body, range, true)
        : serialize(root, range, true);
    }
  } else if (mode === 'article') {
    if (typeof Readability !== 'function') return { error: 'cannot-clip', message: 'The article reader is missing.' };
    const article = new Readability(document.cloneNode(true)).parse();
    if (!article || !article.content) {
      return { error: 'no-article', message: 'No article was found on this page.' };
    }
    title = article.title || title;
    const parsed = new DOMParser().parseFromString(article.content, 'text/html');
    body = serializeChildren(parsed.body, null, false);
  } else {
    body = serializeChildren(document.body, null, true);
  }
  const html = `<html><head><title>${escapeText(title)}</title></head><body>${body}</body></html>`;
  return { title, url: location.href, html, images: Array.from(images) };
}

function toBase64(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}

// Fetches one image with the page's cookies where the browser allows; a type the store does not
// take is converted to PNG. Null when it cannot be had.
async function fetchImage(url) {
  try {
    const response = await fetch(url, { credentials: 'include', cache: 'force-cache' });
    if (!response.ok) return null;
    let blob = await response.blob();
    let type = (response.headers.get('content-type') || blob.type || '').split(';')[0].trim().toLowerCase();
    if (!STORED_TYPES.has(type)) {
      if (typeof createImageBitmap !== 'function' || typeof OffscreenCanvas !== 'function') return null;
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      blob = await canvas.convertToBlob({ type: 'image/png' });
      type = 'image/png';
    }
    if (blob.size === 0 || blob.size > MAX_IMAGE) return null;
    return { url, mime: type, data: toBase64(new Uint8Array(await blob.arrayBuffer())) };
  } catch {
    return null;
  }
}

async function fetchImages(urls) {
  const results = [];
  const queue = urls.slice(0, MAX_IMAGES);
  const worker = async () => {
    while (queue.length) {
      const resource = await fetchImage(queue.shift());
      if (resource) results.push(resource);
    }
  };
  await Promise.all(Array.from({ length: PARALLEL_FETCHES }, worker));
  return results;
}

// Clips the tab: mode "page", "selection" or "article"; options {tag, title, tags, notebook}, all
// optional (tag 0, the default, lets the service ask in its New Clip dialog; any other tag adds
// the note at once, into the notebook and with the tags given). Resolves to the host's answer,
// or to an answer of the same form ({ok:false, error, message}) when the clip never got there.
async function clipTab(tabId, mode = 'page', options = {}) {
  const started = performance.now();
  if (!MODES.has(mode)) return { ok: false, error: 'bad-request', message: `Unknown clip mode "${mode}".` };
  const tag = Number.isInteger(options.tag) && options.tag >= 0 && options.tag <= 0xffffffff ? options.tag : 0;
  let captured;
  try {
    if (mode === 'article') {
      await api.scripting.executeScript({ target: { tabId }, files: ['vendor/Readability.js'] });
    }
    const [result] = await api.scripting.executeScript({ target: { tabId }, func: capturePage, args: [mode] });
    captured = result?.result;
  } catch (error) {
    return { ok: false, error: 'cannot-clip', message: `This page cannot be clipped: ${error.message}` };
  }
  if (!captured || captured.error) {
    return { ok: false, error: captured?.error ?? 'cannot-clip', message: captured?.message ?? 'This page cannot be clipped.' };
  }
  const capturedAt = performance.now();
  const resources = await fetchImages(captured.images);
  const fetchedAt = performance.now();
  const message = {
    type: 'clip',
    id: nextId++,
    title: typeof options.title === 'string' && options.title.trim() ? options.title : captured.title,
    url: captured.url,
    html: captured.html,
    tag,
    resources,
  };
  if (tag !== 0) {
    if (typeof options.notebook === 'string' && /^\d+$/.test(options.notebook)) message.notebook = options.notebook;
    if (Array.isArray(options.tags)) message.tags = options.tags.filter((t) => typeof t === 'string' && t.trim()).map((t) => t.trim());
  }
  const [answer] = await hostExchange([message]);
  const done = performance.now();
  return {
    ...answer,
    images: resources.length,
    timing: {
      capture: Math.round(capturedAt - started),
      fetch: Math.round(fetchedAt - capturedAt),
      host: Math.round(done - fetchedAt),
      total: Math.round(done - started),
    },
  };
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
