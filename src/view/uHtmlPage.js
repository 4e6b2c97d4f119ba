(function() {
'use strict';
var D = JSON.parse(document.getElementById('run-data').textContent);
var SVG = 'http://www.w3.org/2000/svg';
var COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#8c564b'];
var VIRIDIS = [
  [68, 1, 84], [72, 40, 120], [62, 74, 137], [49, 104, 142], [38, 130, 142], [31, 158, 137],
  [53, 183, 121], [110, 206, 88], [181, 222, 43], [253, 231, 37]
];

function node(tag, attrs, parent, ns) {
  var e = ns ? document.createElementNS(ns, tag) : document.createElement(tag);
  for (var k in attrs)
    if (Object.prototype.hasOwnProperty.call(attrs, k)) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
function html(tag, attrs, parent, text) {
  var e = node(tag, attrs || {}, parent);
  if (text !== undefined) e.textContent = text;
  return e;
}
function svg(tag, attrs, parent, text) {
  var e = node(tag, attrs || {}, parent, SVG);
  if (text !== undefined) e.textContent = text;
  return e;
}

// A plain number with at most `digits` significant digits and no trailing zeros.
function plain(v, digits) {
  return String(+v.toPrecision(digits || 6));
}
function plural(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

function colour(t) {
  t = Math.max(0, Math.min(1, t));
  var x = t * (VIRIDIS.length - 1);
  var k = Math.min(Math.floor(x), VIRIDIS.length - 2);
  var f = x - k, a = VIRIDIS[k], b = VIRIDIS[k + 1];
  return 'rgb(' +
      [0, 1, 2]
          .map(function(c) {
            return Math.round(a[c] + f * (b[c] - a[c]));
          })
          .join(',') +
      ')';
}

// Ticks at 1, 2 or 5 times a power of ten covering [lo, hi], each with its label.
function ticks(lo, hi, count) {
  var step = Math.pow(10, Math.floor(Math.log10((hi - lo) / count)));
  var spans = [1, 2, 5, 10];
  for (var s = 0; s < spans.length; ++s)
    if ((hi - lo) / (step * spans[s]) <= count) {
      step *= spans[s];
      break;
    }
  var out = [];
  var decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  var big = Math.max(Math.abs(lo), Math.abs(hi)) >= 1e6;
  for (var k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) {
    var v = k * step;
    out.push({value: v, label: big ? v.toExponential(2) : v.toFixed(decimals)});
  }
  return out;
}

function widen(lo, hi) {
  if (!isFinite(lo) || !isFinite(hi)) return [0, 1];
  if (hi - lo <= 1e-12 * Math.max(1, Math.abs(hi))) {
    var pad = Math.max(Math.abs(hi) * 0.01, 1e-6);
    return [lo - pad, hi + pad];
  }
  return [lo, hi];
}

// ---- Step selection -------------------------------------------------------------------------
var last = D.sections.length - 1;
function params() {
  var out = {};
  [location.search, location.hash].forEach(function(part) {
    part.replace(/^[?#]/, '').split('&').forEach(function(pair) {
      var kv = pair.split('=');
      if (kv[0]) out[decodeURIComponent(kv[0])] = decodeURIComponent(kv[1] || '');
    });
  });
  return out;
}
function stepFrom(value) {
  if (value === 'last') return last;
  var k = parseInt(value, 10);
  return isNaN(k) ? 0 : Math.max(0, Math.min(last, k));
}
var state = {step: 0, focus: ''};

// ---- Heat maps ------------------------------------------------------------------------------
var quantities = [];
if (D.pressure)
  quantities.push({key: 'pressure', title: 'Pressure', unit: D.pressureUnit, maps: D.pressure});
if (D.sw) quantities.push({key: 'sw', title: 'Water saturation', unit: 'fraction', maps: D.sw});
quantities.forEach(function(q) {
  var lo = Infinity, hi = -Infinity;
  q.maps.forEach(function(values) {
    values.forEach(function(v, n) {
      if (D.active[n] === 1) {
        lo = Math.min(lo, v);
        hi = Math.max(hi, v);
      }
    });
  });
  q.range = widen(lo, hi);
});

function drawColourBar(parent, q, height) {
  var w = 78, top = 24, h = Math.max(height - 32, 60);
  var bar = svg('svg', {'class': 'colour-bar', width: w, height: h + top + 8}, parent);
  var grad = svg(
      'linearGradient', {id: 'grad-' + q.key, x1: 0, y1: 1, x2: 0, y2: 0}, svg('defs', {}, bar));
  var paint = q.colour || colour;
  for (var s = 0; s <= 10; ++s) svg('stop', {offset: s / 10, 'stop-color': paint(s / 10)}, grad);
  svg('rect',
      {x: 0, y: top, width: 16, height: h, fill: 'url(#grad-' + q.key + ')', stroke: '#5a6775'},
      bar);
  ticks(q.range[0], q.range[1], 8).forEach(function(t) {
    var y = top + h * (1 - (t.value - q.range[0]) / (q.range[1] - q.range[0]));
    svg('line', {x1: 16, x2: 20, y1: y, y2: y, stroke: '#5a6775'}, bar);
    svg('text', {x: 23, y: y + 4}, bar, t.label);
  });
  svg('text', {'class': 'colour-bar-unit', x: 0, y: 14}, bar, q.unit);
  return bar;
}

function drawMap(panel, q, step) {
  // True to scale within 620 x 420 pixels (twice that when focused), but never flatter than 60.
  var big = state.focus === q.key ? 2 : 1;
  var scale = Math.min(620 * big / (D.nx * D.dx), 420 * big / (D.ny * D.dy));
  var cw = D.dx * scale, ch = Math.max(D.dy * scale, 60 / D.ny), left = 30, top = 18;
  var width = left + cw * D.nx + 28, height = top + ch * D.ny + 4;
  var row = html('div', {'class': 'map-row'}, panel);
  var map = svg(
      'svg', {'class': 'map', id: 'map-' + q.key, 'data-step': step, width: width, height: height},
      row);
  var pattern =
      svg('pattern', {
        id: 'null-' + q.key,
        width: 6,
        height: 6,
        patternUnits: 'userSpaceOnUse',
        patternTransform: 'rotate(45)'
      },
          svg('defs', {}, map));
  svg('rect', {width: 6, height: 6, fill: '#e4e4e4'}, pattern);
  svg('line', {x1: 0, y1: 0, x2: 0, y2: 6, stroke: '#9a9a9a', 'stroke-width': 2}, pattern);
  var values = q.maps[step], paint = q.colour || colour;
  var edge = cw > 8 && ch > 8 ? '#ffffff' : 'none';
  for (var j = 1; j <= D.ny; ++j) {
    for (var i = 1; i <= D.nx; ++i) {
      var n = (j - 1) * D.nx + (i - 1);
      var active = D.active[n] === 1;
      var v = values[n];
      var cell =
          svg('rect', {
            'class': active ? 'cell' : 'cell null',
            x: left + (i - 1) * cw,
            y: top + (j - 1) * ch,
            width: cw,
            height: ch,
            'data-i': i,
            'data-j': j,
            'data-value': active ? v : '',
            fill: active ? paint((v - q.range[0]) / (q.range[1] - q.range[0])) :
                           'url(#null-' + q.key + ')',
            stroke: edge,
            'stroke-width': 0.5
          },
              map);
      svg('title', {}, cell,
          '(' + i + ',' + j + ') ' + (active ? plain(v, 7) + ' ' + q.unit : 'null block'));
    }
  }
  var every = Math.ceil(Math.max(D.nx, D.ny) / 20);
  for (var a = 1; a <= D.nx; ++a)
    if (a === 1 || a % every === 0)
      svg('text',
          {'class': 'axis-label', x: left + (a - 0.5) * cw, y: top - 5, 'text-anchor': 'middle'},
          map, a);
  for (var b = 1; b <= D.ny; ++b)
    if (b === 1 || b % every === 0)
      svg('text',
          {'class': 'axis-label', x: left - 5, y: top + (b - 0.5) * ch + 4, 'text-anchor': 'end'},
          map, b);
  D.wells.forEach(function(w) {
    if (w.i < 1 || w.i > D.nx || w.j < 1 || w.j > D.ny) return;
    var cx = left + (w.i - 0.5) * cw, cy = top + (w.j - 0.5) * ch;
    var r = Math.max(4, Math.min(cw, ch) * 0.2);
    var g = svg('g', {'class': 'well', 'data-well': w.name}, map);
    if (w.kind === 'Producer')
      svg('circle', {cx: cx, cy: cy, r: r, fill: '#ffffff', stroke: '#000000', 'stroke-width': 2},
          g);
    else
      svg('path', {
        d: 'M' + cx + ',' + (cy - r * 1.2) + 'L' + (cx + r) + ',' + (cy + r * 0.8) + 'L' +
            (cx - r) + ',' + (cy + r * 0.8) + 'Z',
        fill: '#000000',
        stroke: '#ffffff',
        'stroke-width': 1.5
      },
          g);
    var below = cy - r - 4 < top + 10;
    svg('text',
        {'class': 'well-name', x: cx, y: below ? cy + r + 14 : cy - r - 4, 'text-anchor': 'middle'},
        g, w.name);
  });
  drawColourBar(row, q, height);
}

function drawMaps() {
  if (quantities.length === 0) return;
  var holder = document.getElementById('maps');
  holder.textContent = '';
  holder.setAttribute('data-step', state.step);
  quantities.forEach(function(q) {
    var panel = html(
        'figure',
        {'class': 'map-panel' + (state.focus === q.key ? ' focused' : ''), 'data-quantity': q.key},
        holder);
    html('figcaption', {}, panel, q.title + ' (' + q.unit + ')');
    drawMap(panel, q, state.step);
  });
  var s = D.sections[state.step];
  document.getElementById('step-label').textContent =
      (s.step === 0 ? 'Initial state' : 'Report step ' + s.step) + ' \u2014 ' + plain(s.time) +
      ' days \u2014 ' + s.date;
  var selector = document.getElementById('step-selector');
  selector.value = state.step;
  selector.setAttribute('value', state.step);
  markers.forEach(function(m) {
    m.move(s.time);
  });
}

// ---- Charts ---------------------------------------------------------------------------------
var markers = [];
function lineChart(parent, title, unit, xs, series) {
  var W = 360, H = 220, L = 62, R = 22, T = 36, B = 36;
  var chart = svg('svg', {'class': 'chart', width: W, height: H, 'data-title': title}, parent);
  var x1 = Math.max.apply(null, xs.concat([last >= 0 ? D.sections[last].time : 0, 1]));
  var lo = 0, hi = -Infinity;
  series.forEach(function(s) {
    s.values.forEach(function(v) {
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    });
  });
  var yr = widen(lo, hi);
  function sx(x) {
    return L + (W - L - R) * x / x1;
  }
  function sy(y) {
    return T + (H - T - B) * (1 - (y - yr[0]) / (yr[1] - yr[0]));
  }
  svg('text', {x: L, y: 14, 'font-weight': 600}, chart, title + ' (' + unit + ')');
  var legend =
      svg('text', {'class': 'legend', x: W - R, y: 28, 'text-anchor': 'end', 'font-weight': 600},
          chart);
  ticks(yr[0], yr[1], 5).forEach(function(t) {
    svg('line', {'class': 'grid', x1: L, x2: W - R, y1: sy(t.value), y2: sy(t.value)}, chart);
    svg('text', {'class': 'axis-label', x: L - 5, y: sy(t.value) + 4, 'text-anchor': 'end'}, chart,
        t.label);
  });
  ticks(0, x1, 6).forEach(function(t) {
    svg('text', {'class': 'axis-label', x: sx(t.value), y: H - B + 15, 'text-anchor': 'middle'},
        chart, t.label);
  });
  svg('text', {'class': 'axis-label', x: W - R, y: H - 4, 'text-anchor': 'end'}, chart,
      'time (days)');
  svg('line', {'class': 'axis', x1: L, x2: L, y1: T, y2: H - B}, chart);
  svg('line', {'class': 'axis', x1: L, x2: W - R, y1: H - B, y2: H - B}, chart);
  series.forEach(function(s, k) {
    var c = COLOURS[k % COLOURS.length];
    var points = s.values
                     .map(function(v, r) {
                       return sx(xs[r]) + ',' + sy(v);
                     })
                     .join(' ');
    svg('polyline', {'class': 'series', 'data-series': s.name, points: points, stroke: c}, chart);
    if (s.values.length <= 40)
      s.values.forEach(function(v, r) {
        svg('circle', {cx: sx(xs[r]), cy: sy(v), r: 2.5, fill: c}, chart);
      });
    svg('tspan', {dx: k > 0 ? 10 : 0, style: 'fill:' + c}, legend, s.name);
  });
  var marker = svg('line', {'class': 'step-marker', y1: T, y2: H - B}, chart);
  markers.push({
    move: function(t) {
      marker.setAttribute('x1', sx(t));
      marker.setAttribute('x2', sx(t));
    }
  });
  return chart;
}

function drawWellCharts() {
  var holder = document.getElementById('well-charts');
  if (!D.hasWells) {
    html(
        'p', {'class': 'note'}, holder,
        'The run wrote no well history file (its output switch is off).');
    return;
  }
  var rate = D.volumeUnit + '/day';
  D.wells.forEach(function(w) {
    var box = html('div', {'class': 'well-chart', 'data-well': w.name}, holder);
    html('h3', {}, box, w.name + ' \u2014 ' + w.kind + ' in block (' + w.i + ',' + w.j + ')');
    var charts = html('div', {'class': 'charts'}, box);
    function pick(names) {
      return names
          .filter(function(q) {
            return w.series[q];
          })
          .map(function(q) {
            return {name: q, values: w.series[q]};
          });
    }
    if (Object.keys(w.series).length === 0) {
      html(
          'p', {'class': 'note'}, box,
          'The well history file holds no values for a well of this kind.');
      return;
    }
    var producer = w.kind === 'Producer';
    lineChart(charts, 'Rates', rate, D.rowTimes, pick(producer ? ['OPR', 'WPR', 'LPR'] : ['WIR']));
    lineChart(charts, 'Bottom-hole pressure', D.pressureUnit, D.rowTimes, pick(['BHP']));
    lineChart(
        charts, 'Cumulative volumes', D.volumeUnit, D.rowTimes,
        pick(producer ? ['OPT', 'WPT'] : ['WIT']));
  });
  if (D.wells.length === 0) html('p', {'class': 'note'}, holder, 'The model has no wells.');
}

function drawMonitorCharts() {
  var holder = document.getElementById('monitor-charts');
  if (D.monitors.length === 0 || !D.hasWells) {
    html(
        'p', {'class': 'note'}, holder,
        D.monitors.length === 0 ?
            'The model has no monitors.' :
            'The run wrote no well history file, which holds the monitor values.');
    return;
  }
  var charts = html('div', {'class': 'charts'}, holder);
  D.monitors.forEach(function(m) {
    var label = m.kind + ' [' + m.i + ',' + m.j + ']';
    var box = html('div', {'class': 'monitor-chart', 'data-monitor': label}, charts);
    lineChart(
        box,
        (m.kind === 'SW' ? 'Water saturation' : 'Pressure') + ' in block (' + m.i + ',' + m.j + ')',
        m.kind === 'SW' ? 'fraction' : D.pressureUnit, D.rowTimes,
        [{name: m.kind, values: m.values}]);
  });
}

// ---- History matching -----------------------------------------------------------------------
// Blue through white to red over [0, 1]: the sign of a gradient at a glance.
function diverging(t) {
  t = Math.max(0, Math.min(1, t));
  var a = t < 0.5 ? [33, 102, 172] : [255, 255, 255], b = t < 0.5 ? [255, 255, 255] : [178, 24, 43];
  var f = t < 0.5 ? t * 2 : t * 2 - 1;
  return 'rgb(' + [0, 1, 2].map(function(c) {
    return Math.round(a[c] + f * (b[c] - a[c]));
  }).join(',') + ')';
}

// The simulated values of a series as a line and its observations as points with one standard
// deviation either side; inactive observations are hollow.
function matchChart(parent, s) {
  var W = 360, H = 220, L = 62, R = 22, T = 36, B = 36;
  var chart = svg('svg', {'class': 'chart', width: W, height: H, 'data-series': s.name + ' ' + s.kind}, parent);
  var x1 = Math.max.apply(null, s.times.concat([1]));
  var lo = Infinity, hi = -Infinity;
  s.times.forEach(function(t, r) {
    lo = Math.min(lo, s.simulated[r], s.observed[r] - s.sigma[r]);
    hi = Math.max(hi, s.simulated[r], s.observed[r] + s.sigma[r]);
  });
  var yr = widen(lo, hi);
  function sx(x) {
    return L + (W - L - R) * x / x1;
  }
  function sy(y) {
    return T + (H - T - B) * (1 - (y - yr[0]) / (yr[1] - yr[0]));
  }
  svg('text', {x: L, y: 14, 'font-weight': 600}, chart, s.name + ' ' + s.kind + ' (' + s.unit + ')');
  var legend = svg('text', {'class': 'legend', x: W - R, y: 28, 'text-anchor': 'end', 'font-weight': 600}, chart);
  svg('tspan', {style: 'fill:' + COLOURS[0]}, legend, 'simulated');
  svg('tspan', {dx: 10, style: 'fill:' + COLOURS[1]}, legend, 'observed');
  ticks(yr[0], yr[1], 5).forEach(function(t) {
    svg('line', {'class': 'grid', x1: L, x2: W - R, y1: sy(t.value), y2: sy(t.value)}, chart);
    svg('text', {'class': 'axis-label', x: L - 5, y: sy(t.value) + 4, 'text-anchor': 'end'}, chart, t.label);
  });
  ticks(0, x1, 6).forEach(function(t) {
    svg('text', {'class': 'axis-label', x: sx(t.value), y: H - B + 15, 'text-anchor': 'middle'}, chart, t.label);
  });
  svg('text', {'class': 'axis-label', x: W - R, y: H - 4, 'text-anchor': 'end'}, chart, 'time (days)');
  svg('line', {'class': 'axis', x1: L, x2: L, y1: T, y2: H - B}, chart);
  svg('line', {'class': 'axis', x1: L, x2: W - R, y1: H - B, y2: H - B}, chart);
  svg('polyline', {
    'class': 'series simulated',
    points: s.times.map(function(t, r) {
      return sx(t) + ',' + sy(s.simulated[r]);
    }).join(' '),
    stroke: COLOURS[0]
  }, chart);
  s.times.forEach(function(t, r) {
    var o = s.observed[r], e = s.sigma[r];
    svg('line', {x1: sx(t), x2: sx(t), y1: sy(o - e), y2: sy(o + e), stroke: COLOURS[1]}, chart);
    svg('circle', {
      'class': 'observed',
      'data-time': t,
      'data-observed': o,
      'data-simulated': s.simulated[r],
      cx: sx(t),
      cy: sy(o),
      r: 3,
      fill: s.active[r] ? COLOURS[1] : '#ffffff',
      stroke: COLOURS[1]
    }, chart);
  });
}

function drawHistoryMatch() {
  if (!D.match) return;
  var M = D.match;
  document.getElementById('match-section').hidden = false;
  document.getElementById('match-objective').textContent = 'Objective function ' + plain(M.objective, 8) +
      ' from ' + M.nData + (M.nData === 1 ? ' observed datum' : ' observed data') +
      (M.damp > 1 ? ' (damp factor ' + plain(M.damp) + ')' : '') + (M.perturbed ? ', observations perturbed' : '');
  var charts = document.getElementById('match-charts');
  M.series.forEach(function(s) {
    matchChart(html('div', {'class': 'match-chart', 'data-series': s.name + ' ' + s.kind}, charts), s);
  });
  var holder = document.getElementById('gradient-maps');
  M.gradients.forEach(function(g) {
    var top = 0;
    g.values.forEach(function(v, n) {
      if (D.active[n] === 1) top = Math.max(top, Math.abs(v));
    });
    var q = {key: 'grad-' + g.kind, title: g.kind, unit: 'dO/dm', maps: [g.values],
             range: widen(-top, top), colour: diverging};
    var panel = html('figure', {'class': 'map-panel', 'data-quantity': q.key}, holder);
    html('figcaption', {}, panel, 'Gradient with respect to ' + g.kind);
    drawMap(panel, q, 0);
  });
}

// ---- Header and summary ---------------------------------------------------------------------
function drawSummary() {
  document.getElementById('model-name').textContent = D.model + '.dat';
  document.getElementById('grid-size').textContent = D.nx + ' \u00d7 ' + D.ny + ' blocks of ' +
      plain(D.dx) + ' \u00d7 ' + plain(D.dy) + ' \u00d7 ' + plain(D.thickness) + ' ' +
      D.lengthUnit + ' \u00b7 ' + D.method + ' \u00b7 ' + plural(D.wells.length, 'well') + ', ' +
      plural(D.monitors.length, 'monitor') +
      (D.sections.length > 0 ? ' \u00b7 ' + plural(D.sections.length - 1, 'report step') : '');
  var list = document.getElementById('summary-list');
  function row(label, value, cls) {
    html('dt', cls ? {'class': cls} : {}, list, label);
    html('dd', cls ? {'class': cls} : {}, list, value);
  }
  if (D.summary.oilInPlace) row('Initial oil in place', D.summary.oilInPlace);
  D.summary.figures.forEach(function(f) {
    row(f[0], f[1]);
  });
  D.summary.fatal.forEach(function(line) {
    row('Error', line, 'fatal');
  });
  if (!D.summary.finished)
    html(
        'p', {'class': 'note'}, document.getElementById('summary'),
        'The report file has no production summary: the run did not reach its end.');
}

function select(step) {
  state.step = step;
  var hash = '#step=' + step + (state.focus ? '&focus=' + state.focus : '');
  if (location.hash !== hash) history.replaceState(null, '', hash);
  drawMaps();
}

function start() {
  var p = params();
  state.focus = p.focus === 'pressure' || p.focus === 'sw' ? p.focus : '';
  if (state.focus) document.body.classList.add('focus');
  var selector = document.getElementById('step-selector');
  selector.max = last;
  selector.addEventListener('input', function() {
    select(stepFrom(selector.value));
  });
  document.getElementById('step-prev').addEventListener('click', function() {
    select(Math.max(0, state.step - 1));
  });
  document.getElementById('step-next').addEventListener('click', function() {
    select(Math.min(last, state.step + 1));
  });
  window.addEventListener('hashchange', function() {
    select(stepFrom(params().step));
  });
  drawSummary();
  drawWellCharts();
  drawMonitorCharts();
  drawHistoryMatch();
  if (quantities.length === 0) document.getElementById('maps-section').hidden = true;
  state.step = stepFrom(p.step);
  drawMaps();
  document.body.setAttribute('data-ready', 'true');
}
start();
})();
