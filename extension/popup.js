// The toolbar popup: title, what to clip, and whether the service asks in its New Clip dialog
// or adds the note now into the chosen notebook with the tags given. Tags and notebooks come
// from the service through the background script; the popup talks to nothing else.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const $ = (id) => document.getElementById(id);
let knownTags = [];

function setStatus(text, kind = '') {
  $('status').textContent = text;
  $('status').className = kind;
}

function describe(answer) {
  if (answer.ok) {
    return answer.status === 'added'
      ? 'Added to Pennloft.'
      : 'Queued: Pennloft Clipper is adding the note.';
  }
  if (answer.error === 'refused') return `Refused: ${answer.message}`;
  return answer.message || 'The clip failed.';
}

function showWhen() {
  const now = document.querySelector('input[name=when]:checked').value === 'now';
  $('now-fields').classList.toggle('off', !now);
  $('notebook').disabled = !now;
  $('tags').disabled = !now;
}

// Completion of the tag being typed, after the ones already entered.
function completeTags() {
  const parts = $('tags').value.split(',');
  const typed = parts.pop().trim().toLowerCase();
  const before = parts.map((p) => p.trim()).filter(Boolean);
  const list = $('tag-list');
  list.replaceChildren();
  for (const name of knownTags) {
    if (!name.toLowerCase().startsWith(typed) || before.includes(name)) continue;
    const option = document.createElement('option');
    option.value = [...before, name].join(', ');
    list.append(option);
    if (list.childElementCount >= 20) break;
  }
}

async function loadLists() {
  const { tags, notebooks } = await api.runtime.sendMessage({ type: 'lists' });
  if (tags?.ok) knownTags = tags.tags.map((t) => t.name);
  if (notebooks?.ok) {
    const { notebook: saved = '' } = await api.storage.local.get('notebook');
    for (const { name, uid, stack } of notebooks.notebooks) {
      const option = new Option(stack ? `${stack} / ${name}` : name, uid);
      $('notebook').append(option);
    }
    $('notebook').value = saved;
  }
  if (!tags?.ok && !notebooks?.ok) setStatus(describe(tags ?? notebooks), 'error');
}

async function clip() {
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  if (!tab?.id) return;
  const mode = document.querySelector('input[name=mode]:checked').value;
  const now = document.querySelector('input[name=when]:checked').value === 'now';
  const options = {
    tag: now ? 1 : 0,
    title: $('title').value,
    notebook: $('notebook').value,
    tags: $('tags').value.split(',').map((t) => t.trim()).filter(Boolean),
  };
  await api.storage.local.set({ addNow: now, notebook: options.notebook });
  $('clip').disabled = true;
  setStatus('Clipping…');
  const answer = await api.runtime.sendMessage({ type: 'clip', tabId: tab.id, mode, options });
  $('clip').disabled = false;
  setStatus(describe(answer), answer.ok ? 'ok' : 'error');
}

document.addEventListener('DOMContentLoaded', async () => {
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  $('title').value = tab?.title ?? '';
  const { addNow = false } = await api.storage.local.get('addNow');
  document.querySelector(`input[name=when][value=${addNow ? 'now' : 'ask'}]`).checked = true;
  showWhen();
  for (const input of document.querySelectorAll('input[name=when]')) input.addEventListener('change', showWhen);
  $('tags').addEventListener('input', completeTags);
  $('clip').addEventListener('click', clip);
  loadLists();
});
