<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>vemora::CAboutDlg</name>
    <message>
        <source>关于Vemora</source>
        <translation>About Vemora</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>本软件供体温脉率监测使用。</source>
        <translation>For temperature and pulse monitoring.</translation>
    </message>
    <message>
        <source>问题与建议请联系</source>
        <translation>Questions and ideas:</translation>
    </message>
    <message>
        <source>Vemora 技术支持</source>
        <translation>Vemora Support</translation>
    </message>
    <message>
        <source>Vemora技术主页</source>
        <translation>Vemora website</translation>
    </message>
    <message>
        <source>网址：http://www.vemora.example</source>
        <translation>Web: http://www.vemora.example</translation>
    </message>
</context>
<context>
    <name>vemora::CCommandLine</name>
    <message>
        <source>click 开始测试 (start test) to see readings</source>
        <translation>click Start to see readings</translation>
    </message>
    <message>
        <source>***无数据***</source>
        <translation>***NO DATA***</translation>
    </message>
    <message>
        <source>                    (no data) when no valid frame came for SECONDS</source>
        <translation>                    when no valid frame came for SECONDS</translation>
    </message>
</context>
<context>
    <name>vemora::CDialog</name>
    <message>
        <source>还原(&amp;R)</source>
        <translation>&amp;Restore</translation>
    </message>
    <message>
        <source>移动(&amp;M)</source>
        <translation>&amp;Move</translation>
    </message>
    <message>
        <source>大小(&amp;S)</source>
        <translation>&amp;Size</translation>
    </message>
    <message>
        <source>最小化(&amp;N)</source>
        <translation>Mi&amp;nimize</translation>
    </message>
    <message>
        <source>最大化(&amp;X)</source>
        <translation>Ma&amp;ximize</translation>
    </message>
    <message>
        <source>关闭(&amp;C)	Alt+F4</source>
        <translation>&amp;Close	Alt+F4</translation>
    </message>
</context>
<context>
    <name>vemora::CRxAreaView</name>
    <message>
        <source>体温：</source>
        <translation>Temperature: </translation>
    </message>
    <message>
        <source>当前脉率：</source>
        <translation>Pulse: </translation>
    </message>
    <message>
        <source> 次/分钟</source>
        <translation> /min</translation>
    </message>
    <message>
        <source>***心率过速***</source>
        <translation>***PULSE TOO FAST***</translation>
    </message>
    <message>
        <source>***心率过缓***</source>
        <translation>***PULSE TOO SLOW***</translation>
    </message>
    <message>
        <source>***无数据***</source>
        <translation>***NO DATA***</translation>
    </message>
    <message>
        <source>停止显示</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续显示</source>
        <translation>Resume</translation>
    </message>
</context>
<context>
    <name>vemora::CTrendReadings</name>
    <message>
        <source>测试数据没有能暂存：</source>
        <translation>The test&apos;s readings could not be kept: </translation>
    </message>
    <message>
        <source>暂存盘空间不足</source>
        <translation>Not enough space for the trend's readings</translation>
    </message>
    <message>
        <source>暂存文件</source>
        <translation>Trend readings file</translation>
    </message>
    <message>
        <source>暂存已到上限（%1 MB）</source>
        <translation>The trend's readings reached their limit (%1 MB)</translation>
    </message>
    <message>
        <source>：测试开始后 %1 分钟内的读数只保留了每段的最低值和最高值</source>
        <translation>: of the first %1 minutes of the test, only each stretch's lowest and highest readings are kept</translation>
    </message>
    <message>
        <source>暂存文件：</source>
        <translation>Trend readings file: </translation>
    </message>
</context>
<context>
    <name>vemora::CTrendWnd</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>体温</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>脉率</source>
        <translation>Pulse</translation>
    </message>
    <message>
        <source>报警限 60 / 100</source>
        <translation>Alarm limits 60 / 100</translation>
    </message>
    <message>
        <source>保存图片...</source>
        <translation>Save picture...</translation>
    </message>
    <message>
        <source>导出CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>测试时间（分）</source>
        <translation>Test time (min)</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>PNG 编码失败</source>
        <translation>PNG encoding failed</translation>
    </message>
    <message>
        <source>图片没有保存：</source>
        <translation>The picture was not saved: </translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV没有导出：</source>
        <translation>The CSV was not exported: </translation>
    </message>
    <message>
        <source>正在导出CSV：</source>
        <translation>Exporting CSV: </translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>vemora::CVemoraApp</name>
    <message>
        <source>无法启动内置传感器模型</source>
        <translation>Cannot start the built-in sensor model</translation>
    </message>
    <message>
        <source>记录文件写不进去，记录已停止，监测继续。</source>
        <translation>The record file cannot be written: recording has stopped, monitoring goes on.</translation>
    </message>
    <message>
        <source>无法发布到 MQTT 服务器</source>
        <translation>Cannot publish to the MQTT broker</translation>
    </message>
    <message>
        <source>找不到帮助文件。</source>
        <translation>The help file cannot be found.</translation>
    </message>
    <message>
        <source>无法打开帮助文件：</source>
        <translation>Cannot open the help file:</translation>
    </message>
    <message>
        <source>记录文件写不进去，每秒重试，监测继续。</source>
        <translation>The record cannot be written; retrying every second, monitoring goes on.</translation>
    </message>
    <message>
        <source>记录文件被删除或替换，已在原处重新记录。</source>
        <translation>The record was removed or replaced; recording goes on at its path.</translation>
    </message>
    <message>
        <source>MQTT 服务器</source>
        <translation>MQTT broker</translation>
    </message>
</context>
<context>
    <name>vemora::CVemoraDlg</name>
    <message>
        <source>没有发现此串口</source>
        <translation>This port was not found</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>体温</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>脉率</source>
        <translation>Pulse</translation>
    </message>
    <message>
        <source>脉率报警</source>
        <translation>Pulse alarm</translation>
    </message>
    <message>
        <source>测试时间（分）</source>
        <translation>Test time (minutes)</translation>
    </message>
    <message>
        <source>测量结果</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>串口已打开</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>没有发现此串口或被占用</source>
        <translation>This port was not found or is in use</translation>
    </message>
    <message>
        <source>没有成功，请重试</source>
        <translation>That did not work; please try again</translation>
    </message>
    <message>
        <source>串口没有打开，请打开串口</source>
        <translation>The port is not open; please open it</translation>
    </message>
    <message>
        <source>温度脉率传感器</source>
        <translation>Temperature and Pulse Sensor</translation>
    </message>
    <message>
        <source>清空接收区</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>停止显示</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>自动清空</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>关闭程序</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>测试时间（分）：</source>
        <translation>Test time (min):</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>等待串口</source>
        <translation>Waiting for port</translation>
    </message>
    <message>
        <source>正在等待串口</source>
        <translation>Waiting for the port to come back</translation>
    </message>
    <message>
        <source>串口上是另一台设备，没有打开，继续等待</source>
        <translation>Another device is on the port; it was not opened, still waiting</translation>
    </message>
</context>
<context>
    <name>vemora::res</name>
    <message>
        <source>关于VemoraAbout Vemora</source>
        <translation>About Vemora</translation>
    </message>
    <message>
        <source>趋势图...</source>
        <translation>Trend...</translation>
    </message>
</context>
</TS>
