// Noise specks: the speck texture over the point sprite; dark texels take the point's colour,
// and the texture's alpha shapes the speck.
precision highp float;
varying vec4 v_pointColor;
uniform sampler2D s_pointTexture;

void main()
{
    vec4 p = texture2D(s_pointTexture, gl_PointCoord);
    gl_FragColor = vec4(v_pointColor.rgb * (1.0 - p.rgb), p.a);
}
