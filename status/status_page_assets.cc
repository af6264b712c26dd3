// SPDX-License-Identifier: GPL-2.0-or-later
// The status page's style sheet and script. The script only ever sets text
// (textContent, attributes of its own): nothing from a station becomes markup.
#include "status/status_page.h"

namespace korvane {

// Holds the two assets that the page links to as /page.css and /page.js, each as a raw string
// literal. The script fetches /status.json as soon as it runs, replaces the station rows, area
// rows, events and chart bars with new elements, and then sets a timer for the next round. It
// finds its places by the ids that StatusPageHtml writes, and the style rules match the classes
// that both of them set. A const array at namespace scope would be local to its source file; the
// extern declarations in the included header make these two visible to others.
const char kStatusPageCss[] = R"css(
body { font-family: system-ui, sans-serif; margin: 1em auto; max-width: 72em; padding: 0 1em; color: #222; background: #fafafa; }
h1 { margin-bottom: 0.2em; }
h2 { font-size: 1.1em; margin: 1.2em 0 0.4em; }
table { border-collapse: collapse; width: 100%; font-size: 0.9em; }
th, td { text-align: left; padding: 0.2em 0.5em; border-bottom: 1px solid #ddd; white-space: nowrap; }
td.bytes, td.percent, td.rate { text-align: right; font-variant-numeric: tabular-nums; }
td.doing, td.file { white-space: pre; overflow: hidden; max-width: 24em; text-overflow: ellipsis; }
progress { width: 8em; }
#chart { width: 100%; max-width: 48em; height: 10em; background: #fff; border: 1px solid #ddd; }
#chart rect.down, .key.down { fill: #2a6fdb; color: #2a6fdb; }
#chart rect.up, .key.up { fill: #d9822b; color: #d9822b; }
#events { font-family: ui-monospace, monospace; font-size: 0.85em; padding-left: 2em; }
#events li { white-space: pre-wrap; word-break: break-all; }
footer { margin-top: 1.5em; color: #666; font-size: 0.85em; }
)css";

// The timer is set after the answer or the failure has been handled, so requests do not overlap
// and a failed one does not stop the polling. On a failure just the live text changes, and the
// last data stays on the page. stationRow, areaRow and chart repeat the layout of StationRowHtml,
// AreaRowHtml and ChartSvg, with Math.floor in place of integer division, so the first refresh
// does not shift the picture. A null percent gives an empty cell and a bar without a value. render
// also counts its runs in data-live on the body.
const char kStatusPageJs[] = R"js('use strict';
(function () {
  const byId = (id) => document.getElementById(id);
  const svgNs = 'http://www.w3.org/2000/svg';

  function iso(seconds) {
    return new Date(seconds * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
  }
  function cell(text, cls, span) {
    const td = document.createElement('td');
    if (cls) td.className = cls;
    if (span) td.colSpan = span;
    td.textContent = text;
    return td;
  }
  function replaceRows(tbody, rows) {
    tbody.replaceChildren(...rows);
  }

  function stationRow(st) {
    const tr = document.createElement('tr');
    tr.dataset.slot = String(st.slot);
    tr.append(cell(String(st.slot)));
    if (!st.connected) {
      tr.append(cell('free', 'call', 11));
      return tr;
    }
    const t = st.transfer;
    tr.append(cell(st.callsign, 'call'), cell(st.from, 'from'), cell(iso(st.since), 'since'),
              cell(t ? t.state : st.activity, 'doing'));
    if (!t) {
      tr.append(cell('', null, 7));
      return tr;
    }
    const percent = t.percent === null ? '' : t.percent.toFixed(1);
    tr.append(cell(t.file, 'file'), cell(t.area === null ? '' : t.area, 'area'), cell(t.direction, 'dir'),
              cell(String(t.bytes), 'bytes'), cell(percent, 'percent'), cell(t.rate_bps + ' B/s', 'rate'));
    const bar = document.createElement('progress');
    bar.max = 100;
    if (percent !== '') bar.value = t.percent;
    const td = document.createElement('td');
    td.append(bar);
    tr.append(td);
    return tr;
  }

  function areaRow(a) {
    const tr = document.createElement('tr');
    tr.append(cell(a.letter), cell(a.description), cell((a.download ? 'D' : '') + (a.upload ? 'U' : '')),
              cell(String(a.files)), cell(String(a.bytes)), cell(a.free_bytes < 0 ? '?' : String(a.free_bytes)));
    return tr;
  }

  function chart(hours) {
    const svg = byId('chart');
    const [, , width, height] = svg.getAttribute('viewBox').split(' ').map(Number);
    const most = Math.max(1, ...hours.map((h) => Math.max(h.down, h.up)));
    const slot = Math.floor(width / Math.max(hours.length, 1));
    const bars = [];
    hours.forEach((h, i) => {
      ['down', 'up'].forEach((dir, half) => {
        const value = h[dir];
        const barHeight = Math.floor(value * height / most);
        const rect = document.createElementNS(svgNs, 'rect');
        rect.setAttribute('class', dir);
        rect.setAttribute('x', String(i * slot + half * Math.floor(slot / 2)));
        rect.setAttribute('y', String(height - barHeight));
        rect.setAttribute('width', String(Math.max(Math.floor(slot / 2) - 1, 1)));
        rect.setAttribute('height', String(barHeight));
        const title = document.createElementNS(svgNs, 'title');
        title.textContent = iso(h.start) + ' ' + dir + ' ' + value;
        rect.append(title);
        bars.push(rect);
      });
    });
    svg.replaceChildren(...bars);
  }

  function render(s) {
    byId('name').textContent = s.server.name;
    byId('version').textContent = s.server.version;
    byId('started').textContent = iso(s.server.started);
    let link = s.link.kind + ' ' + s.link.address + (s.link.up ? ', up' : ', down');
    if (s.link.callsigns.length > 0) link += ', calls ' + s.link.callsigns.join(' ');
    byId('link').textContent = link;
    replaceRows(document.querySelector('#stations tbody'), s.stations.map(stationRow));
    replaceRows(document.querySelector('#areas tbody'), s.areas.map(areaRow));
    const events = s.events.slice().reverse().map((text) => {
      const li = document.createElement('li');
      li.textContent = text;
      return li;
    });
    byId('events').replaceChildren(...events);
    chart(s.hours);
    byId('now').textContent = iso(s.server.now);
    byId('live').textContent = 'live';
    document.body.dataset.live = String(Number(document.body.dataset.live || 0) + 1);
  }

  async function refresh() {
    try {
      const answer = await fetch('/status.json', { cache: 'no-store' });
      if (answer.ok) {
        render(await answer.json());
      } else {
        byId('live').textContent = 'server answered ' + answer.status;
      }
    } catch (e) {
      byId('live').textContent = 'server not reachable';
    }
    setTimeout(refresh, 1000);
  }
  refresh();
})();
)js";

}  // namespace korvane
