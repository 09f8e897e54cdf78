// The style and the scripts the pages carry in themselves: the pages load
// nothing else, except that the index of a page set loads the search data
// of its own areas (area-X.js beside it) once something is typed.
#include "tools/quendrix-export/export.h"

// The style of every page. Narrow screens show each row as a block with its
// labels, and keep the sorting headers as a row of buttons; the tools (the
// filter and the views) stay at the top of the screen while it scrolls.
const char kPageStyle[] =
    ":root{color-scheme:light dark}\n"
    "[hidden]{display:none!important}\n"
    "body{font-family:system-ui,sans-serif;line-height:1.4;margin:0 auto;max-width:90rem;padding:0 1rem 2rem}\n"
    // A named face first: the bare generic monospace is drawn smaller.
    "pre.banner,td:first-child{font-family:\"DejaVu Sans Mono\",Consolas,\"Liberation Mono\",monospace}\n"
    "pre.banner{line-height:1.15;max-width:100%;overflow-x:auto}\n"
    ".tools{align-items:center;background:Canvas;border-bottom:1px solid #8886;display:flex;flex-wrap:wrap;"
    "gap:.4rem 1rem;margin:0 -1rem;padding:.4rem 1rem;position:sticky;top:0;z-index:1}\n"
    ".tools label{font-weight:bold}\n"
    ".tools input{box-sizing:border-box;font:inherit;max-width:100%;min-height:44px;width:22rem}\n"
    ".tools button,th button{font:inherit;min-height:44px;min-width:44px}\n"
    ".tools button[aria-pressed=true]{font-weight:bold;text-decoration:underline}\n"
    ".tools output{white-space:nowrap}\n"
    "th button{background:none;border:0;color:inherit;cursor:pointer;padding:0 .2rem;text-align:inherit}\n"
    "th[aria-sort=ascending] button::after{content:\" \\25B2\"}\n"
    "th[aria-sort=descending] button::after{content:\" \\25BC\"}\n"
    ":focus-visible{outline:3px solid #1a5fb4;outline-offset:2px}\n"
    "nav ol{column-gap:2.5rem;columns:18rem auto;padding-left:1.5rem}\n"
    "nav li{break-inside:avoid}\n"
    ".count{white-space:nowrap}\n"
    "p.nomatch{font-weight:bold}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{border-bottom:1px solid #8886;padding:.2rem .5rem;text-align:left;vertical-align:baseline}\n"
    "td:first-child,td:nth-child(3),td:nth-child(7){white-space:nowrap}\n"
    "td:nth-child(2),td:nth-child(4){font-variant-numeric:tabular-nums;text-align:right;white-space:nowrap}\n"
    "th:nth-child(2),th:nth-child(4){text-align:right}\n"
    "tr:target{outline:2px solid #1a5fb4}\n"
    // What an anchor leads to stands below the tools, not under them.
    "main section,tbody tr{scroll-margin-top:4.5rem}\n"
    // The areas off the screen are laid out only when they come near it: a
    // page of tens of thousands of rows opens in a few seconds, not twenty.
    "main section{contain-intrinsic-size:auto 60rem;content-visibility:auto}\n"
    "@media (max-width:40rem){\n"
    " body{padding:0 .5rem 2rem}\n"
    " .tools{margin:0 -.5rem;padding:.4rem .5rem}\n"
    " main section,tbody tr{scroll-margin-top:10rem}\n"
    " table,thead,tbody,tr,td{display:block}\n"
    " thead tr{display:flex;flex-wrap:wrap;gap:0 .6rem}\n"
    " thead th{border:0;padding:0}\n"
    " thead th:nth-child(n+5){display:none}\n"
    " tr{border-bottom:1px solid #8886;padding:.4rem 0}\n"
    " td{border:0;padding:0;text-align:left!important;overflow-wrap:anywhere}\n"
    " td:first-child{font-weight:bold}\n"
    " td:nth-child(n+2):nth-child(-n+5),td:nth-child(7){display:inline-block;margin-right:.8rem}\n"
    " td:nth-child(2)::before{content:\"Size \"}td:nth-child(3)::before{content:\"Date \"}\n"
    " td:nth-child(4)::before{content:\"Hits \"}\n"
    " td:nth-child(5)::before{content:\"Password \"}td:nth-child(7)::before{content:\"Uploaded \"}\n"
    " td:nth-child(8):empty{display:none}\n"
    " nav a,p.top a{display:inline-block;padding:.7rem 0}\n"
    " nav ol{columns:auto}\n"
    " table.found td:nth-child(n)::before{content:none}\n"
    "}\n"
    "@media print{\n"
    " body{font-size:9pt;max-width:none;padding:0}\n"
    " .tools,p.top{display:none}\n"
    " main section{content-visibility:visible}\n"
    " a{color:inherit;text-decoration:none}\n"
    " thead{display:table-header-group}\n"
    " tr{break-inside:avoid}\n"
    " h2{break-after:avoid}\n"
    "}\n";

// The script of a page of files (the single page, or one area's page of a
// set). It shows the tools, which stay hidden without it, and then:
//  - the filter: every typed word (case-insensitive) must stand in the
//    file's name, a line of its description or its extra text, each taken
//    on its own, never across cells nor in the numbers; areas without a
//    match are hidden and every count and size follows; ?q= fills it, and
//    the address follows what is typed;
//  - the views: the files of the last 7 or 30 days before the day of the
//    export (the body's data-day), or all; ?days= chooses one;
//  - the sorting: a click on Name, Size, Date or Hits sorts that table,
//    ascending, then descending, files of equal keys in the list's order.
// What both scripts begin with: the tools' elements, the readable size
// (as the program writes it), the views' cutoff, the typed words, the
// address that follows them.
#define SCRIPT_START \
    "(function(){\n" \
    "\"use strict\";\n" \
    "var d=document,box=d.getElementById(\"filter\"),day=d.body.getAttribute(\"data-day\");\n" \
    "var total=d.getElementById(\"total\"),bytes=d.getElementById(\"bytes\"),none=d.getElementById(\"nomatch\");\n" \
    "var views=d.querySelectorAll(\"button[data-days]\"),days=0,timer=0;\n" \
    "function size(b){if(b<1024)return b+\" B\";var u=[\"KB\",\"MB\",\"GB\",\"TB\"];\n" \
    " for(var k=0,unit=1024;;k++,unit*=1024){var t=Math.round(b*10/unit);\n" \
    "  if(t<10240||k==3)return Math.floor(t/10)+\".\"+t%10+\" \"+u[k];}}\n" \
    "function files(n){return n+(n==1?\" file\":\" files\");}\n" \
    "function cutoff(){if(!days)return null;var t=new Date(day+\"T00:00:00Z\");\n" \
    " t.setUTCDate(t.getUTCDate()-days);return t.toISOString().slice(0,10);}\n" \
    "function words(){return box.value.toLowerCase().split(/\\s+/).filter(Boolean);}\n" \
    "function address(){var p=new URLSearchParams(location.search),q=box.value;\n" \
    " if(q)p.set(\"q\",q);else p.delete(\"q\");if(days)p.set(\"days\",days);else p.delete(\"days\");\n" \
    " var a=p.toString();try{history.replaceState(null,\"\",(a?\"?\"+a:location.pathname)+location.hash);}catch(e){}\n" \
    " return a?\"?\"+a:\"\";}\n" \
    "function view(n){days=n;for(var i=0;i<views.length;i++)\n" \
    " views[i].setAttribute(\"aria-pressed\",+views[i].getAttribute(\"data-days\")==n?\"true\":\"false\");}\n"

// What both end with: the events, the tools shown, then ?q= and ?days=
// from the address.
#define SCRIPT_END \
    "box.addEventListener(\"input\",later);\n" \
    "for(var v=0;v<views.length;v++)views[v].addEventListener(\"click\",function(){\n" \
    " view(+this.getAttribute(\"data-days\"));apply();});\n" \
    "d.getElementById(\"tools\").hidden=false;\n" \
    "var p=new URLSearchParams(location.search),q=p.get(\"q\"),asked=parseInt(p.get(\"days\"),10);\n" \
    "if(asked==7||asked==30)view(asked);\n" \
    "if(q)box.value=q;\n" \
    "if(q||days)apply();\n" \
    "})();\n"

const char kPageScript[] =
    SCRIPT_START
    "var groups=[],count=0,secs=d.querySelectorAll(\"main section\");\n"
    "for(var s=0;s<secs.length;s++){var sec=secs[s],tb=sec.querySelector(\"tbody\"),rows=[];\n"
    " if(tb)for(var i=0;i<tb.rows.length;i++){var tr=tb.rows[i],c=tr.cells,t=c[0].textContent+\"\\n\";\n"
    "  for(var n=c[5].firstChild;n;n=n.nextSibling)t+=n.nodeType==3?n.data:\"\\n\";\n"
    "  t+=\"\\n\"+c[7].textContent;\n"
    "  rows.push({tr:tr,pos:i,text:t.toLowerCase(),name:c[0].textContent,size:parseInt(c[1].title,10),\n"
    "   date:c[2].textContent,hits:parseInt(c[3].textContent,10),shown:true});}\n"
    " count+=rows.length;\n"
    " var nav=d.getElementById(\"nav-\"+sec.id);\n"
    " groups.push({sec:sec,tb:tb,rows:rows,nav:nav,counts:[sec.querySelector(\".count\"),nav&&nav.querySelector(\".count\")],\n"
    "  th:sec.querySelectorAll(\"th\")});}\n"
    "function apply(){timer=0;var w=words(),cut=cutoff(),on=w.length>0||cut!==null,all=0,allBytes=0;\n"
    " for(var g=0;g<groups.length;g++){var G=groups[g],n=0,b=0;\n"
    "  for(var i=0;i<G.rows.length;i++){var r=G.rows[i],ok=true;\n"
    "   for(var j=0;ok&&j<w.length;j++)ok=r.text.indexOf(w[j])>=0;\n"
    "   if(ok&&cut!==null)ok=/^[0-9]{4}-/.test(r.date)&&r.date>=cut;\n"
    "   if(ok!==r.shown){r.tr.hidden=!ok;r.shown=ok;}\n"
    "   if(ok){n++;b+=r.size;}}\n"
    "  G.sec.hidden=on&&n==0;if(G.nav)G.nav.hidden=on&&n==0;\n"
    "  for(var k=0;k<2;k++)if(G.counts[k])G.counts[k].textContent=files(n)+\", \"+size(b);\n"
    "  all+=n;allBytes+=b;}\n"
    " total.textContent=files(all);bytes.textContent=size(allBytes);none.hidden=!on||all>0;\n"
    " address();}\n"
    "function later(){if(count<5000){apply();return;}clearTimeout(timer);timer=setTimeout(apply,150);}\n"
    "var keys=[\"name\",\"size\",\"date\",\"hits\"];\n"
    "groups.forEach(function(G){if(!G.tb)return;\n"
    " for(var k=0;k<keys.length&&k<G.th.length;k++)(function(th,key){\n"
    "  var button=d.createElement(\"button\");button.type=\"button\";button.textContent=th.textContent;\n"
    "  th.textContent=\"\";th.appendChild(button);\n"
    "  button.addEventListener(\"click\",function(){\n"
    "   var dir=th.getAttribute(\"aria-sort\")==\"ascending\"?-1:1;\n"
    "   for(var j=0;j<G.th.length;j++)G.th[j].removeAttribute(\"aria-sort\");\n"
    "   th.setAttribute(\"aria-sort\",dir>0?\"ascending\":\"descending\");\n"
    "   var rows=G.rows.slice().sort(function(a,b){var x=a[key],y=b[key];\n"
    "    return (x<y?-dir:x>y?dir:0)||a.pos-b.pos;});\n"
    "   var f=d.createDocumentFragment();rows.forEach(function(r){f.appendChild(r.tr);});\n"
    "   G.tb.appendChild(f);});})(G.th[k],keys[k]);});\n"
    SCRIPT_END;

// The script of a set's index: once something is typed (or a view chosen)
// it loads every area's search data (area-X.js, which calls quendrixFiles)
// and lists the first files that pass, each linked to its row in its
// area's page; the area list's counts follow, and each area's link carries
// the filter along.
const char kIndexScript[] =
    SCRIPT_START
    "var found=d.getElementById(\"found\"),shown=d.getElementById(\"shown\"),list=found.querySelector(\"tbody\");\n"
    "var areas=[],waiting=0,asked=false,most=200;\n"
    "var items=d.querySelectorAll(\"nav li[data-files]\");\n"
    "for(var i=0;i<items.length;i++){var li=items[i],c=li.querySelector(\".count\");\n"
    " areas.push({li:li,id:li.id.slice(4),link:li.querySelector(\"a\"),count:c,start:c.textContent,rows:[]});}\n"
    "var startTotal=total.textContent,startBytes=bytes.textContent;\n"
    "window.quendrixFiles=function(id,rows){areas.forEach(function(A){if(A.id==id)A.rows=rows.map(function(r){\n"
    " return {r:r,text:(r[0]+\"\\n\"+r[2]+\"\\n\"+r[3]+\"\\n\"+r[4]).toLowerCase()};});});};\n"
    "function load(){asked=true;areas.forEach(function(A){waiting++;var s=d.createElement(\"script\");\n"
    " s.src=A.li.getAttribute(\"data-files\");s.onload=s.onerror=function(){if(--waiting==0)apply();};\n"
    " d.head.appendChild(s);});}\n"
    "function cell(tr,text){var td=d.createElement(\"td\");if(text!==undefined)td.textContent=text;\n"
    " tr.appendChild(td);return td;}\n"
    "function apply(){timer=0;var w=words(),cut=cutoff(),on=w.length>0||cut!==null,query=address();\n"
    " if(on&&!asked)load();\n"
    " if(on&&waiting>0){shown.textContent=\"Loading the files\\u2026\";found.hidden=false;return;}\n"
    " list.textContent=\"\";var all=0,allBytes=0,rows=d.createDocumentFragment(),listed=0;\n"
    " areas.forEach(function(A){A.link.href=A.li.getAttribute(\"data-files\").replace(/js$/,\"html\")+query;\n"
    "  if(!on){A.count.textContent=A.start;A.li.hidden=false;return;}\n"
    "  var n=0,b=0;\n"
    "  A.rows.forEach(function(e){var r=e.r,ok=true;\n"
    "   for(var j=0;ok&&j<w.length;j++)ok=e.text.indexOf(w[j])>=0;\n"
    "   if(ok&&cut!==null)ok=/^[0-9]{4}-/.test(r[6])&&r[6]>=cut;\n"
    "   if(!ok)return;n++;b+=r[5];if(listed>=most)return;listed++;\n"
    "   var tr=d.createElement(\"tr\"),a=d.createElement(\"a\");\n"
    "   a.href=A.link.getAttribute(\"href\").replace(/[?].*$/,\"\")+\"#\"+r[1];a.textContent=r[0];\n"
    "   cell(tr).appendChild(a);cell(tr,size(r[5])).title=r[5]+\" bytes\";cell(tr,r[6]);cell(tr,A.link.textContent);\n"
    "   var t=cell(tr,r[2]);if(r[3]){t.appendChild(d.createElement(\"br\"));t.appendChild(d.createTextNode(r[3]));}\n"
    "   rows.appendChild(tr);});\n"
    "  A.count.textContent=files(n)+\", \"+size(b);A.li.hidden=n==0;all+=n;allBytes+=b;});\n"
    " if(!on){total.textContent=startTotal;bytes.textContent=startBytes;found.hidden=true;none.hidden=true;return;}\n"
    " list.appendChild(rows);total.textContent=files(all);bytes.textContent=size(allBytes);\n"
    " found.hidden=all==0;none.hidden=all>0;\n"
    " shown.textContent=all>listed?\"The first \"+listed+\" of \"+files(all)+\": narrow the filter, or open an area.\":\"\";}\n"
    "function later(){clearTimeout(timer);timer=setTimeout(apply,150);}\n"
    SCRIPT_END;

#undef SCRIPT_START
#undef SCRIPT_END
